/*
 * Opens or creates the pid file, tries an exclusive lock without waiting, and writes its own pid
 * once the lock is held. The lock lives as long as the returned descriptor, so the caller must
 * keep it open.
 */
#include "control/service/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/files.h"

namespace vdservice {

int takeInstanceLock(const std::string& devicePath, pid_t& holder, std::string& error) {
    holder = 0;
    int fd = host::open(devicePath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot open " + devicePath + ": " + strerror(errno);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept because pread and close may overwrite errno. EWOULDBLOCK leaves `error` untouched:
        // another process holds the lock.
        int saved = errno;
        char text[32] = {0};
        ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
        if (n > 0)
            holder = static_cast<pid_t>(atol(text));
        ::close(fd);
        if (saved != EWOULDBLOCK)
            error = "cannot lock " + devicePath + ": " + strerror(saved);
        return -1;
    }
    std::string pid = std::to_string(getpid()) + "\n";
    // Emptied only under the lock, since O_TRUNC at opening would wipe the holder's pid.
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        error = "cannot write " + devicePath + ": " + strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace vdservice
