// Hand-over of the WLAN log at stop.
#pragma once

#include <string>

void checkAndCopyBrelixFile(const std::string& source);
