/*
 * Helpers for use right after an open: one refines the error, one keeps or closes the descriptor,
 * one closes quietly. errno carries the cause to the caller, so it is saved before a close and
 * restored after.
 */
#include "host/file_checks.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {
namespace detail {

int linkAwareError(int dir, const char* name, int err) {
    struct stat st;
    if ((err == ENOTDIR || err == ELOOP) && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        return ELOOP;
    return err;
}

int keepRegularFile(int fd, int folderError, struct stat* st) {
    if (fd < 0)
        return -1;
    struct stat own;
    int err = 0;
    if (::fstat(fd, &own) != 0) {
        err = errno;
    } else if (!S_ISREG(own.st_mode)) {
        err = S_ISDIR(own.st_mode) ? folderError : EINVAL;
    } else {
        int flags = ::fcntl(fd, F_GETFL);
        // Clears only O_NONBLOCK and keeps the other status flags.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            err = errno;
    }
    if (err != 0) {
        ::close(fd);
        errno = err;
        return -1;
    }
    if (st != nullptr)
        *st = own;
    return fd;
}

void closeKeepingErrno(int fd) {
    int err = errno;
    ::close(fd);
    errno = err;
}

}  // namespace detail
}  // namespace host
