// File-system calls on device paths.
//
// Each call maps its device path(s) with host::mapPath and then makes the
// plain system call; a path that would leave the device root fails with
// EACCES. The daemon's logic uses these and never the raw calls, so the
// device build can swap this layer alone.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace host {

int open(const char* path, int flags, mode_t mode = 0);
FILE* fopen(const char* path, const char* mode);
int stat(const char* path, struct stat* st);
int lstat(const char* path, struct stat* st);
int access(const char* path, int mode);
int mkdir(const char* path, mode_t mode);
DIR* opendir(const char* path);
int remove(const char* path);
int unlink(const char* path);
int rmdir(const char* path);
int rename(const char* from, const char* to);
int chmod(const char* path, mode_t mode);
int inotify_add_watch(int fd, const char* path, uint32_t mask);
// Refuses (EACCES) a path that resolves, through links, to a file outside
// the device root.
void* dlopen(const char* path, int flags);

// Runs `command` through /bin/sh like popen(3). The working directory is the
// device root and PATH starts with the device's "/system/bin".
FILE* popen(const char* command, const char* type);
int pclose(FILE* stream);

// Replaces the process image with the program at a device path, passing
// argv. Only async-signal-safe work happens here, so it may be called in a
// child forked from a multi-threaded process. Returns -1 on failure.
int execv(const char* path, char* const argv[]);

// Fault injection for tests: make the next `count` calls of `op` on the
// device path `path` fail with `err` (count < 0: every call). Exposed for
// testing; the fast path costs one relaxed atomic load.
enum class FileOp {
    Open,
    Fopen,
    Stat,
    Lstat,
    Access,
    Mkdir,
    Opendir,
    Remove,
    Unlink,
    Rmdir,
    Rename,
    Chmod,
    InotifyAddWatch,
    Dlopen,
    Read,  // reads, writes and syncs of host/safe_files.h
    Write,
    Sync
};

namespace detail {
// True (errno set) when an injected fault applies to a call of `op` on the
// device path `path`; for the host layer's other file calls.
bool injected(FileOp op, const char* path);
}  // namespace detail

namespace testing {
void failCall(FileOp op, const std::string& path, int err, int count = -1);
void clearFaults();
}  // namespace testing

}  // namespace host
