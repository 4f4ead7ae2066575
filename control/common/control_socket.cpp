/*
 * Opens both ends of the control socket. listenControl prepares the folder, clears a stale socket
 * file and binds, while connectControl reaches that socket from a client and vets the listener
 * with peerAccepted before handing over the descriptor. Both translate the device path to a host
 * path first.
 */
#include "control/common/control_socket.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/binder/unix_socket.h"
#include "host/device_root.h"
#include "host/files.h"

namespace vdcontrol {

bool peerAccepted(int fd) {
    uid_t uid;
    // A peer whose user id cannot be read counts as refused.
    return host::binder::peerUid(fd, &uid) && (uid == 0 || uid == geteuid());
}

int listenControl(std::string& error) {
    if (host::mkdir("/data", 0755) != 0 && errno != EEXIST) {
        error = std::string("cannot create /data: ") + strerror(errno);
        return -1;
    }
    if (host::mkdir(kServiceFolder, 0700) != 0 && errno != EEXIST) {
        error = std::string("cannot create ") + kServiceFolder + ": " + strerror(errno);
        return -1;
    }
    // mkdir leaves the mode of an existing folder alone, so it is set again here.
    host::chmod(kServiceFolder, 0700);
    std::string path = host::mappedOrEmpty(kControlSocket);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        // A successful connection proves a live listener; otherwise the file is removed, since
        // binding to an existing name fails.
        int probe = host::binder::connectUnix(path);
        if (probe >= 0) {
            ::close(probe);
            error = std::string("another service is listening at ") + kControlSocket;
            return -1;
        }
        ::unlink(path.c_str());
    }
    // The socket is created with mode 0600 and only then made visible by name.
    mode_t old = umask(077);
    int fd = host::binder::listenUnix(path, 16);
    // Kept before later calls can overwrite errno.
    int saved = errno;
    umask(old);
    if (fd < 0) {
        error = std::string("cannot listen at ") + kControlSocket + ": " + strerror(saved);
        return -1;
    }
    ::chmod(path.c_str(), 0600);
    return fd;
}

int connectControl(bool& refused) {
    refused = false;
    std::string path = host::mappedOrEmpty(kControlSocket);
    if (path.empty())
        return -1;
    int fd = host::binder::connectUnix(path);
    if (fd < 0)
        return -1;
    if (!peerAccepted(fd)) {
        ::close(fd);
        refused = true;
        return -1;
    }
    return fd;
}

}  // namespace vdcontrol
