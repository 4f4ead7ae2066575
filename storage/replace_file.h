// The durable replacing copy of a file, shared by copyFileOfStream and the
// deployment child.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "base/fixed_text.h"

namespace vd {

// The file calls the copy makes. kDevicePathCalls goes through the host
// layer on device paths; kMappedPathCalls makes plain system calls on paths
// mapped beforehand and allocates nothing, for a child forked from the
// threaded daemon.
struct FileCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*unlink)(const char* path);
    int (*chmod)(const char* path, mode_t mode);
};
extern const FileCalls kDevicePathCalls;
extern const FileCalls kMappedPathCalls;

// Replaces `destination` with a copy of `source`: the old file is deleted
// first, the copy is synced and takes the source's permission bits. `from`
// and `to` are the paths the calls open (the same as the device paths for
// kDevicePathCalls); the device paths appear in the log. On failure `error`
// receives the reason. Only system calls, fixed buffers and the log.
bool replaceFile(const FileCalls& calls, const char* source, const char* destination,
                 const char* from, const char* to, FixedText& error);

}  // namespace vd
