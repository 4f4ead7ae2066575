// The device root: the host folder that stands for the device's "/".
//
// Every absolute device path the daemon uses is mapped to the root at the
// system-call boundary (host/files.h) and nowhere else. On a device this layer
// is the identity.
#pragma once

#include <string>

namespace host {

// Validates VESTRAD_DEVICE_ROOT and VESTRAD_TIME_SCALE, changes the working
// directory to the root and prepends the device's "/system/bin" to PATH.
// On a bad environment prints one error line naming `program` to standard
// error and exits with status 2. Call first thing in every main().
void initPlatformOrExit(const char* program);

// The root without a trailing slash. Initialised from the environment on first
// use when initPlatformOrExit was not called (unit tests set it explicitly).
const std::string& deviceRoot();

// Changes whenever the root is set, so cached descriptors can be renewed.
unsigned rootGeneration();

// Maps a device path to the host path. Absolute paths get the root in front;
// relative paths stay as they are (the working directory is the root). A path
// that climbs above the root through ".." is refused: returns false with
// errno = EACCES.
bool mapPath(const char* devicePath, std::string& hostPath);

// True when `path` climbs above its starting point through "..". Allocates
// nothing, so forked children may use it.
bool escapesRoot(const char* path);

// Mapped path, or an empty string when refused (errno set).
std::string mappedOrEmpty(const char* devicePath);

namespace testing {
// Points the layer at another root and changes into it (exposed for testing).
void setDeviceRoot(const std::string& root);
}  // namespace testing

}  // namespace host
