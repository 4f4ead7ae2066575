/*
 * Turns a service name into a host path, refusing names that could leave the service folder or be
 * cut short at a zero, before mapPath sees them.
 */
#include "host/binder/service_path.h"

#include <errno.h>

#include <utils/String8.h>

#include "host/device_root.h"

namespace host {
namespace binder {

bool servicePath(const android::String16& name, std::string& hostPath) {
    std::string text = android::String8(name).str();
    if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos ||
        text.find('\0') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    return mapPath((std::string(kServiceFolder) + "/" + text).c_str(), hostPath);
}

}  // namespace binder
}  // namespace host
