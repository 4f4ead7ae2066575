// Small tests on properties and folders shared by the storage and
// housekeeping code.
#pragma once

#include <string>

namespace vd {

// The property (or `defaultValue` when unset) reads exactly `expected`.
bool propertyIs(const char* key, const char* defaultValue, const char* expected);

// `path` names a folder (following links, as a root or mode folder may be one).
bool isFolder(const std::string& path);

// A folder with both the group-read and group-write bits, as the platform
// gives a usable card or partition.
bool isGroupReadWritableFolder(const std::string& path);

}  // namespace vd
