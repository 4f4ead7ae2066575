// Following the removable card's configuration file.
#pragma once

#include "config/config_store.h"

void externalSdcardConfigWatcher(ConfigStore& store);
