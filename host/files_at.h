// File-system calls relative to an open folder, never through a link.
//
// A walk opens its start folder with openFolder and every folder below it
// with openFolderAt on the folder's descriptor (dirfd), so it cannot be led
// out of the tree by a link planted at a folder's place, and the kernel does
// not resolve the whole path again for each entry. Every call takes the
// entry's device path too, spelled as the walk builds it: the fault
// injection of host/files.h matches on it (`path` may be null when the walk
// has no such path, and no fault then applies).
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace host {

// Opens the folder at a device path for reading its entries (trailing "/"
// ignored). A link at the last component is not followed: the call fails
// with ELOOP. Fault: FileOp::Opendir on `path`.
DIR* openFolder(const char* path);

// Opens the folder `name` inside the folder open as `dirFd`, as openFolder.
DIR* openFolderAt(int dirFd, const char* name, const char* path);

// The entry's own status (a link is reported as a link). Fault: FileOp::Lstat.
int lstatAt(int dirFd, const char* name, struct stat* st, const char* path);

// Removes the entry as remove(3) would: a file or link by unlinking it, an
// empty folder by removing it. Fault: FileOp::Remove.
int removeAt(int dirFd, const char* name, const char* path);

// Removes the empty folder `name`. Fault: FileOp::Rmdir.
int rmdirAt(int dirFd, const char* name, const char* path);

// Removes the entry at a device path as remove(3) would (trailing "/"
// ignored); a link there is removed itself, never followed. Fault:
// FileOp::Remove on `path`.
int removeNoFollow(const char* path);

// Opens the regular file `name` for reading without following a link and
// without blocking on a FIFO; anything else than a regular file fails with
// EINVAL (ELOOP for a link). Fault: FileOp::Open.
int openRegularFileAt(int dirFd, const char* name, const char* path);

// Creates (or truncates) a regular file at a device path for writing. A link
// planted at the path is not followed (ELOOP), and a FIFO or device there is
// refused without blocking (EINVAL; ENXIO for a FIFO that no one reads).
// Fault: FileOp::Open.
int createRegularFile(const char* path, mode_t mode);

}  // namespace host
