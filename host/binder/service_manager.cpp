// The host service manager: the device folder "/dev/binder/", where each
// registered service is a listening Unix-domain socket named as the service.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <binder/IServiceManager.h>
#include <utils/String8.h>

#include "host/binder/remote_binder.h"
#include "host/binder/service_path.h"
#include "host/binder/unix_socket.h"
#include "host/device_root.h"
#include "host/log.h"

namespace android {
namespace {

class HostServiceManager : public IServiceManager {
  public:
    sp<IBinder> getService(const String16& name) const override {
        std::string path;
        if (!host::binder::servicePath(name, path))
            return nullptr;
        int fd = host::binder::connectUnix(path);
        if (fd < 0)
            return nullptr;  // nothing listens there
        // Only root or our own user may play a service for us.
        uid_t uid;
        uid_t self = ::geteuid();
        if (!host::binder::peerUid(fd, &uid) || (uid != 0 && uid != self)) {
            __android_log_print(ANDROID_LOG_ERROR, "vestrad",
                                "binder: refused service %s: its user id %d is neither 0 nor %d",
                                String8(name).c_str(), static_cast<int>(uid),
                                static_cast<int>(self));
            ::close(fd);
            return nullptr;
        }
        return new host::binder::RemoteBinder(fd);
    }
};

}  // namespace

sp<IServiceManager> defaultServiceManager() {
    std::string folder;
    struct stat st;
    if (!host::mapPath(host::binder::kServiceFolder, folder) || ::stat(folder.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode))
        return nullptr;
    // One instance for the life of the process; never destroyed, so services
    // registered through it outlive static destruction order.
    static HostServiceManager* manager = [] {
        HostServiceManager* m = new HostServiceManager;
        m->incStrong(m);
        return m;
    }();
    return manager;
}

}  // namespace android
