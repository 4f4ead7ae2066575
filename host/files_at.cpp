#include "host/files_at.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "host/device_root.h"
#include "host/file_checks.h"
#include "host/files.h"

namespace host {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The mapped path without trailing slashes: with one, the kernel would
// follow a link at the last component whatever the flags say.
bool mapWithoutTrailingSlash(const char* path, std::string& mapped) {
    if (!mapPath(path, mapped))
        return false;
    while (mapped.size() > 1 && mapped.back() == '/')
        mapped.pop_back();
    return true;
}

DIR* folderStream(int fd) {
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr)
        detail::closeKeepingErrno(fd);
    return dir;
}

}  // namespace

DIR* openFolder(const char* path) {
    std::string mapped;
    if (detail::injected(FileOp::Opendir, path) || !mapWithoutTrailingSlash(path, mapped))
        return nullptr;
    int fd = ::open(mapped.c_str(), kFolderFlags);
    if (fd < 0)
        errno = detail::linkAwareError(AT_FDCWD, mapped.c_str(), errno);
    return folderStream(fd);
}

DIR* openFolderAt(int dirFd, const char* name, const char* path) {
    if (detail::injected(FileOp::Opendir, path))
        return nullptr;
    int fd = ::openat(dirFd, name, kFolderFlags);
    if (fd < 0)
        errno = detail::linkAwareError(dirFd, name, errno);
    return folderStream(fd);
}

int lstatAt(int dirFd, const char* name, struct stat* st, const char* path) {
    if (detail::injected(FileOp::Lstat, path))
        return -1;
    return ::fstatat(dirFd, name, st, AT_SYMLINK_NOFOLLOW);
}

int removeAt(int dirFd, const char* name, const char* path) {
    if (detail::injected(FileOp::Remove, path))
        return -1;
    if (::unlinkat(dirFd, name, 0) == 0)
        return 0;
    if (errno != EISDIR)
        return -1;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

int rmdirAt(int dirFd, const char* name, const char* path) {
    if (detail::injected(FileOp::Rmdir, path))
        return -1;
    return ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

int removeNoFollow(const char* path) {
    std::string mapped;
    if (detail::injected(FileOp::Remove, path) || !mapWithoutTrailingSlash(path, mapped))
        return -1;
    // unlink and rmdir act on a link itself, never on what it names.
    return ::remove(mapped.c_str());
}

int openRegularFileAt(int dirFd, const char* name, const char* path) {
    if (detail::injected(FileOp::Open, path))
        return -1;
    // A folder is refused as any other file that is not a regular one.
    return detail::keepRegularFile(
            ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC), EINVAL, nullptr);
}

int createRegularFile(const char* path, mode_t mode) {
    std::string mapped;
    if (detail::injected(FileOp::Open, path) || !mapPath(path, mapped))
        return -1;
    // Truncated only once it is known to be a regular file.
    int fd = detail::keepRegularFile(
            ::open(mapped.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode),
            EINVAL, nullptr);
    if (fd >= 0 && ::ftruncate(fd, 0) != 0) {
        detail::closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

}  // namespace host
