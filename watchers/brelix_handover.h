// Hand-over of the WLAN log at stop.
#pragma once

#include <string>

#include "service/service_access.h"

void checkAndCopyBrelixFile(vd::ServiceAccess& access, const std::string& source);
