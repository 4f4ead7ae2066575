// Each module's log folder.
#pragma once

#include <string>

#include "service/service_access.h"

// The log folder of `moduleName` below `root` in the given mode.
std::string correctedLogPath(const std::string& root, bool secure, const std::string& moduleName);
// The same below the storage root, in the current mode (resolved here; the
// other mode's logs are left alone).
std::string returnCorrectedLogPath(vd::ServiceAccess& access, std::string moduleName);
