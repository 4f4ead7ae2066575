// Following the removable card's configuration file.
#pragma once

void externalSdcardConfigWatcher();
