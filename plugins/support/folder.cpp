/*
 * Opens folders and files so that a link in the path makes the call fail instead of leading
 * elsewhere. A device path is first checked and made relative, then walked from the working folder
 * one descriptor at a time, and a file is opened from the descriptor reached. The caller owns each
 * descriptor returned and can hand it to the owning class here.
 */
#include "folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdplugin {

bool relativeFolder(const std::string& devicePath, std::string& folder) {
    if (devicePath.empty() || devicePath[0] != '/')
        return false;
    size_t at = 0;
    while (at < devicePath.size()) {
        size_t end = devicePath.find('/', at);
        if (end == std::string::npos)
            end = devicePath.size();
        // Whole components are compared, so "/a/..b" passes and "/a/../b" does not. On refusal
        // `folder` is left unchanged.
        if (devicePath.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    size_t first = devicePath.find_first_not_of('/');
    std::string relative = first == std::string::npos ? "" : devicePath.substr(first);
    if (!relative.empty() && relative.back() != '/')
        relative += '/';
    folder = relative;
    return true;
}

int openFolder(const std::string& relative, bool create) {
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t at = 0;
    while (dir >= 0 && at < relative.size()) {
        size_t end = relative.find('/', at);
        if (end == std::string::npos)
            end = relative.size();
        std::string name = relative.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == ".")
            continue;
        // O_NOFOLLOW guards only the last component of a path, hence one open for each name.
        int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means someone else made the name meanwhile; the second open still refuses it
            // if it is a link or a file.
            if (mkdirat(dir, name.c_str(), 0775) == 0 || errno == EEXIST)
                next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        int saved = errno;
        close(dir);
        errno = saved;
        dir = next;
    }
    return dir;
}

int openRegularFile(int dirFd, const char* name) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
    // The flag is cleared again below for regular files.
    int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void Descriptor::reset(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

}  // namespace vdplugin
