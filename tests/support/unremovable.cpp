/*
 * Makes files resist removal by setting the immutable flag or, for a user other than root, by
 * taking the write bits of their folder. Each successful protect records what the destructor later
 * uses: the path, or the folder with the mode it had before.
 */
#include "tests/support/unremovable.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vdtest {
namespace {

bool setImmutable(const std::string& path, bool on, int& err) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; O_NOFOLLOW makes a link fail instead of
    // flagging its target.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        err = errno;
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Changes one bit of the flags just read, so the file's other attributes stay.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // Saved before close, which may overwrite errno.
    err = done ? 0 : errno;
    ::close(fd);
    return done;
}

}  // namespace

Unremovable::~Unremovable() {
    int err = 0;
    for (const std::string& path : immutable_)
        setImmutable(path, false, err);
    for (const auto& folder : folderModes_)
        ::chmod(folder.first.c_str(), folder.second);
}

bool Unremovable::protect(const std::string& path) {
    int err = 0;
    if (setImmutable(path, true, err)) {
        immutable_.push_back(path);
        return true;
    }
    if (::geteuid() == 0) {
        why_ = "no immutable files here (" + std::string(strerror(err)) +
               "), and root may remove anything";
        return false;
    }
    std::string folder = path.substr(0, path.rfind('/'));
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || ::chmod(folder.c_str(), st.st_mode & 0555) != 0) {
        why_ = "cannot take the write permission of " + folder + ": " + strerror(errno);
        return false;
    }
    // The record keeps all mode bits: a folder of 01777 is now 0555, and 01777 is stored.
    folderModes_.emplace_back(folder, st.st_mode & 07777);
    return true;
}

}  // namespace vdtest
