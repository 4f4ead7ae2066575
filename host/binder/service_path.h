// Where a service's socket lives: the device path "/dev/binder/" + name.
#pragma once

#include <string>

#include <utils/String16.h>

namespace host {
namespace binder {

// The device folder that stands for the service manager.
constexpr const char* kServiceFolder = "/dev/binder";

// Host path of the socket of service `name`; false (errno set) for a name that
// is empty, ".", "..", holds a "/" or a zero, or when the root is unusable.
bool servicePath(const android::String16& name, std::string& hostPath);

}  // namespace binder
}  // namespace host
