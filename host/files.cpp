/*
 * Turns file calls on device paths into plain system calls on host paths. Most wrappers go through
 * prepare, which first looks for an injected fault and then maps the path; either can end the call
 * with errno set before the file system is touched. The faults are one process-wide list behind a
 * mutex, with an atomic flag that spares calls the lock while the list is empty. dlopen also
 * checks where links lead, and execv maps the path by itself so that it can run after a fork.
 */
#include "host/files.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "host/device_root.h"

namespace host {
namespace {

struct Fault {
    FileOp op;
    std::string path;
    int err;
    int remaining;  // < 0: unlimited
};

// Tells whether gFaults has entries. It is written under gFaultMutex but read without it, as a
// hint; the list itself is touched only under the lock.
std::atomic<bool> gHaveFaults{false};
std::mutex gFaultMutex;
std::vector<Fault> gFaults;

}  // namespace

namespace detail {
// Compares the device path exactly as the caller spelled it, before mapping. The first matching
// entry wins, so several faults for one call apply in the order they were added. An entry with
// count 2 fails two calls: the second takes remaining to 0 and erases it, and the third call goes
// through.
bool injected(FileOp op, const char* path) {
    if (!gHaveFaults.load(std::memory_order_relaxed) || path == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(gFaultMutex);
    for (auto it = gFaults.begin(); it != gFaults.end(); ++it) {
        if (it->op != op || it->path != path)
            continue;
        // Copied out first, because the erase below invalidates the iterator.
        int err = it->err;
        if (it->remaining > 0 && --it->remaining == 0)
            gFaults.erase(it);
        // Once the last fault is used up, later calls skip the lock again.
        gHaveFaults = !gFaults.empty();
        errno = err;
        return true;
    }
    return false;
}
}  // namespace detail

namespace {

// Maps `path` for `op`; false (errno set) when refused or faulted.
bool prepare(FileOp op, const char* path, std::string& mapped) {
    // Checked before the mapping, so a fault gives its own error even for a path that mapPath
    // would refuse.
    if (detail::injected(op, path))
        return false;
    return mapPath(path, mapped);
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
    std::string p;
    if (!prepare(FileOp::Open, path, p))
        return -1;
    return ::open(p.c_str(), flags | O_CLOEXEC, mode);
}

FILE* fopen(const char* path, const char* mode) {
    std::string p;
    if (!prepare(FileOp::Fopen, path, p))
        return nullptr;
    // "e": close on exec, so forked tools do not inherit the daemon's files.
    std::string m = std::string(mode) + "e";
    return ::fopen(p.c_str(), m.c_str());
}

int stat(const char* path, struct stat* st) {
    std::string p;
    if (!prepare(FileOp::Stat, path, p))
        return -1;
    return ::stat(p.c_str(), st);
}

int lstat(const char* path, struct stat* st) {
    std::string p;
    if (!prepare(FileOp::Lstat, path, p))
        return -1;
    return ::lstat(p.c_str(), st);
}

int access(const char* path, int mode) {
    std::string p;
    if (!prepare(FileOp::Access, path, p))
        return -1;
    return ::access(p.c_str(), mode);
}

int mkdir(const char* path, mode_t mode) {
    std::string p;
    if (!prepare(FileOp::Mkdir, path, p))
        return -1;
    return ::mkdir(p.c_str(), mode);
}

DIR* opendir(const char* path) {
    std::string p;
    if (!prepare(FileOp::Opendir, path, p))
        return nullptr;
    return ::opendir(p.c_str());
}

int remove(const char* path) {
    std::string p;
    if (!prepare(FileOp::Remove, path, p))
        return -1;
    return ::remove(p.c_str());
}

int unlink(const char* path) {
    std::string p;
    if (!prepare(FileOp::Unlink, path, p))
        return -1;
    return ::unlink(p.c_str());
}

int rmdir(const char* path) {
    std::string p;
    if (!prepare(FileOp::Rmdir, path, p))
        return -1;
    return ::rmdir(p.c_str());
}

int rename(const char* from, const char* to) {
    std::string a, b;
    // A fault is matched on the source path alone.
    if (detail::injected(FileOp::Rename, from))
        return -1;
    // Both paths are mapped before the call, so a refused target leaves the source where it is.
    if (!mapPath(from, a) || !mapPath(to, b))
        return -1;
    return ::rename(a.c_str(), b.c_str());
}

int chmod(const char* path, mode_t mode) {
    std::string p;
    if (!prepare(FileOp::Chmod, path, p))
        return -1;
    return ::chmod(p.c_str(), mode);
}

int inotify_add_watch(int fd, const char* path, uint32_t mask) {
    std::string p;
    if (!prepare(FileOp::InotifyAddWatch, path, p))
        return -1;
    return ::inotify_add_watch(fd, p.c_str(), mask);
}

void* dlopen(const char* path, int flags) {
    std::string p;
    if (!prepare(FileOp::Dlopen, path, p))
        return nullptr;
    // Code is loaded from the device alone: a link whose target leaves the
    // root is refused. A path that does not resolve is left to the loader.
    char* resolved = ::realpath(p.c_str(), nullptr);
    if (resolved != nullptr) {
        std::string target = resolved;
        free(resolved);
        // The root is resolved too, since a root that is itself reached through a link would not
        // match the resolved target.
        char* rootResolved = ::realpath(deviceRoot().c_str(), nullptr);
        std::string root = rootResolved != nullptr ? rootResolved : deviceRoot();
        free(rootResolved);
        // The slash is part of the comparison: for root "/tmp/r" the first 7 characters must be
        // "/tmp/r/", so "/tmp/r2/a.so" is refused. Root "/" contains every target and would turn
        // into "//" here, hence the exception.
        if (root != "/" && target.compare(0, root.size() + 1, root + "/") != 0) {
            errno = EACCES;
            return nullptr;
        }
    }
    return ::dlopen(p.c_str(), flags);
}

FILE* popen(const char* command, const char* type) {
    // The working directory is the device root and PATH was extended at
    // start-up (initPlatformOrExit), so the plain call does the rest.
    deviceRoot();
    // Close on exec, so programs started later do not hold this pipe open.
    std::string m = std::string(type) + "e";
    return ::popen(command, m.c_str());
}

int pclose(FILE* stream) {
    return ::pclose(stream);
}

int execv(const char* path, char* const argv[]) {
    // No allocation here: callers may be forked children of a threaded
    // process. Build the mapped path in a fixed buffer.
    if (escapesRoot(path)) {
        errno = EACCES;
        return -1;
    }
    char mapped[4096];
    // The root must have been initialised before a fork, since its first use reads the
    // environment. No fault is looked up here either: that could wait on a mutex another thread
    // held at the fork.
    const std::string& root = deviceRoot();
    size_t rootLen = root.size();
    size_t pathLen = 0;
    while (path[pathLen] != '\0')
        ++pathLen;
    if (path[0] == '/') {
        // The extra 1 is for the terminating NUL: with a root of 10 characters, a path of 4085
        // just fits and 4086 fails.
        if (rootLen + pathLen + 1 > sizeof(mapped)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        for (size_t i = 0; i < rootLen; ++i)
            mapped[i] = root[i];
        // Up to and including pathLen, so the NUL is copied as well.
        for (size_t i = 0; i <= pathLen; ++i)
            mapped[rootLen + i] = path[i];
    } else {
        if (pathLen + 1 > sizeof(mapped)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        for (size_t i = 0; i <= pathLen; ++i)
            mapped[i] = path[i];
    }
    // Returns only when the program could not be started.
    return ::execv(mapped, argv);
}

namespace testing {
void failCall(FileOp op, const std::string& path, int err, int count) {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaults.push_back(Fault{op, path, err, count});
    // Set while the lock is held, so the flag and the list change together.
    gHaveFaults = true;
}
void clearFaults() {
    std::lock_guard<std::mutex> lock(gFaultMutex);
    gFaults.clear();
    gHaveFaults = false;
}
}  // namespace testing

}  // namespace host
