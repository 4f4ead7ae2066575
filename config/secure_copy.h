// The copy of a configuration file into the secure folder.
#pragma once

#include <string>

// The secure folder's "config.json" below the storage root.
std::string secureConfigFilePath();

// Copies `source` (trimmed) over `destination` (trimmed) and logs the outcome.
// Always true: a failed copy is only logged.
bool copySecureConfigFile(const std::string& source, const std::string& destination);

// Copies `source` into the secure folder of the storage root.
bool copyConfigFileToSecurePath(std::string source);
