// The copy of a configuration file into the secure folder.
#pragma once

#include <string>

#include "service/service_access.h"

// The secure folder's "config.json" below the storage root.
std::string secureConfigFilePath(vd::ServiceAccess& access);

// Copies `source` (trimmed) over `destination` (trimmed) and logs the outcome.
// Always true: a failed copy is only logged.
bool copySecureConfigFile(const std::string& source, const std::string& destination);

// Copies `source` into the secure folder of the storage root.
bool copyConfigFileToSecurePath(vd::ServiceAccess& access, std::string source);
