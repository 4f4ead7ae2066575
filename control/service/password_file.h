// The backup password file: a regular file of this user that nobody else may
// read or write (mode 0600 or narrower). Its content is never logged or shown.
#pragma once

#include <string>

namespace vdservice {

// Reads the password from the device path `devicePath` (one line; the line
// end is dropped). False with a one-line `error` when the file is missing,
// not a regular file, not ours, open to group or others, or empty.
bool readPasswordFile(const std::string& devicePath, std::string& password, std::string& error);

// Creates the file with a fresh random password (mode 0600) when nothing is
// there; an existing file is left alone. False with `error` when it cannot.
bool createPasswordFileIfMissing(const std::string& devicePath, std::string& error);

}  // namespace vdservice
