// Checks the host layer's no-follow file calls share (host/files_at.h and
// host/safe_files.h). They allocate nothing and take no lock, so a forked
// child may use them.
#pragma once

#include <sys/stat.h>

namespace host {
namespace detail {

// ELOOP when `err` is the failure of a no-follow open of `name` in the
// folder open as `dir` (AT_FDCWD: `name` is a path) and a link stands there:
// the kernel says ENOTDIR for a link where a folder was asked for. Else
// `err` itself.
int linkAwareError(int dir, const char* name, int err);

// Keeps `fd`, opened without blocking, when it is a regular file: blocking
// again, and its status in *st unless `st` is null. Otherwise closes it and
// fails (-1, errno set): a folder with `folderError`, anything else with
// EINVAL. A failed open (-1) stays a failure with its errno.
int keepRegularFile(int fd, int folderError, struct stat* st);

// Closes `fd`, leaving errno as it was.
void closeKeepingErrno(int fd);

}  // namespace detail
}  // namespace host
