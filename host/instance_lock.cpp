#include "host/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/device_root.h"

namespace host {

namespace {

// A whole-file write lock. A record lock, not flock: the kernel reports the
// holder's id to whoever fails to take it, and a forked child does not
// inherit it.
struct flock wholeFile(short type) {
    struct flock lock;
    memset(&lock, 0, sizeof(lock));
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The id the holder wrote into the file, for when the kernel cannot tell it
// (a holder in another pid namespace reads as 0).
pid_t writtenHolder(int fd) {
    char text[24];
    ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    long pid = strtol(text, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// Creates the folders above the device file `devicePath`.
void makeFolders(const char* devicePath) {
    std::string path = devicePath;
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        std::string folder;
        if (mapPath(path.substr(0, slash).c_str(), folder))
            ::mkdir(folder.c_str(), 0755);
    }
}

}  // namespace

int lockInstanceFile(const char* devicePath, pid_t* holder) {
    if (holder != nullptr)
        *holder = 0;
    std::string file;
    if (!mapPath(devicePath, file))
        return -1;
    makeFolders(devicePath);
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return -1;
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) != 0) {
        int error = errno;
        if (error == EACCES || error == EAGAIN) {
            struct flock probe = wholeFile(F_WRLCK);
            pid_t pid =
                    ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? probe.l_pid : 0;
            if (holder != nullptr)
                *holder = pid > 0 ? pid : writtenHolder(fd);
            error = EWOULDBLOCK;
        }
        // Closing drops only this process's locks on the file: none.
        ::close(fd);
        errno = error;
        return -1;
    }
    // For people and for holders the kernel cannot name; the lock is what
    // counts, so a failed write changes nothing.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        // Nothing to do: see above.
    }
    // The descriptor stays open for the life of the process: closing any
    // descriptor of the file would release the lock.
    return 0;
}

void lockInstanceOrExit(const char* program, const char* devicePath) {
    pid_t holder = 0;
    if (lockInstanceFile(devicePath, &holder) == 0)
        return;
    if (errno == EWOULDBLOCK && holder > 0) {
        fprintf(stderr, "%s: another %s (pid %d) is running on this device root\n", program,
                program, static_cast<int>(holder));
    } else if (errno == EWOULDBLOCK) {
        fprintf(stderr, "%s: another %s is running on this device root\n", program, program);
    } else {
        fprintf(stderr, "%s: cannot lock %s: %s\n", program, devicePath, strerror(errno));
    }
    exit(2);
}

}  // namespace host
