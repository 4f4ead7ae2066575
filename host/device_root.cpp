/*
 * Confines device paths to a root folder on the host. The root comes from the environment, either
 * eagerly through initPlatformOrExit or lazily on first use, and every mapping checks its state
 * before building a host path. Absolute paths get the root as a prefix, while relative ones rely
 * on the working directory having been moved into the root. Changing the root also rebuilds PATH
 * and advances a generation counter.
 */
#include "host/device_root.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "host/clock.h"

namespace host {
namespace {

enum RootState { kUnset = 0, kValid = 1, kInvalid = 2 };

// The root is written once (under the mutex) and then only read, so readers,
// forked children included, take no lock. An invalid root refuses every
// mapping, so nothing outside a device root is ever touched.
std::mutex gRootMutex;
std::atomic<int> gRootState{kUnset};
std::string gRoot;
std::atomic<unsigned> gGeneration{0};

// Returns an error text for a bad root, empty when it is usable.
std::string checkRoot(const char* value) {
    if (value == nullptr || value[0] == '\0')
        return "VESTRAD_DEVICE_ROOT is not set";
    if (value[0] != '/')
        return std::string("VESTRAD_DEVICE_ROOT is not absolute: ") + value;
    struct stat st;
    if (::stat(value, &st) != 0)
        return std::string("VESTRAD_DEVICE_ROOT does not exist: ") + value;
    if (!S_ISDIR(st.st_mode))
        return std::string("VESTRAD_DEVICE_ROOT is not a folder: ") + value;
    return "";
}

// Device paths bring their own leading slash, so "/srv/dev//" is kept as "/srv/dev" and joining it
// with "/data" gives "/srv/dev/data".
std::string stripTrailingSlashes(std::string root) {
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    return root;  // "/" becomes "": the identity mapping
}

// PATH as the process found it, so that a new root replaces the old entry.
std::string& originalPath() {
    static std::string path = [] {
        const char* old = getenv("PATH");
        return std::string(old != nullptr ? old : "");
    }();
    return path;
}

// Reads the saved PATH before setenv changes it. Moving from root /a to /b therefore gives
// "/b/system/bin" plus the original entries, with nothing left from /a.
void prependDevicePath(const std::string& root) {
    std::string path = root + "/system/bin";
    if (!originalPath().empty())
        path += ":" + originalPath();
    setenv("PATH", path.c_str(), 1);
}

// The caller holds gRootMutex. The string is written before the state is stored, so a lock-free
// reader that sees the first kValid also sees the finished root.
void setRootLocked(const std::string& root, bool valid) {
    gRoot = stripTrailingSlashes(root);
    gRootState.store(valid ? kValid : kInvalid);
    ++gGeneration;
}

int rootState() {
    int state = gRootState.load();
    if (state != kUnset)
        return state;
    std::lock_guard<std::mutex> lock(gRootMutex);
    // Another thread may have loaded the root while this one waited for the mutex, so the state is
    // checked again.
    if (gRootState.load() == kUnset) {
        const char* value = getenv("VESTRAD_DEVICE_ROOT");
        bool valid = checkRoot(value).empty();
        setRootLocked(valid ? value : "", valid);
    }
    return gRootState.load();
}

}  // namespace

void initPlatformOrExit(const char* program) {
    const char* value = getenv("VESTRAD_DEVICE_ROOT");
    std::string error = checkRoot(value);
    if (error.empty())
        error = checkTimeScaleEnvironment();
    if (!error.empty()) {
        fprintf(stderr, "%s: %s\n", program, error.c_str());
        exit(2);
    }
    {
        std::lock_guard<std::mutex> lock(gRootMutex);
        setRootLocked(value, true);
    }
    if (chdir(gRoot.empty() ? "/" : gRoot.c_str()) != 0) {
        fprintf(stderr, "%s: cannot enter VESTRAD_DEVICE_ROOT %s\n", program, value);
        exit(2);
    }
    prependDevicePath(gRoot);
}

// Empty both for the root "/" and for an invalid root, so the text alone does not tell them apart.
const std::string& deviceRoot() {
    rootState();
    return gRoot;
}

unsigned rootGeneration() {
    // Forces the first load, so that loading the root lazily cannot advance the counter after a
    // caller has noted it.
    rootState();
    return gGeneration.load();
}

// Walks the text alone, counting how many folders deep the path is. For "/a/../../b" the depth
// goes 1, 0, and the second ".." is refused; "a/./b/.." ends at depth 1 and passes. Repeated
// slashes and "." leave the depth unchanged.
bool escapesRoot(const char* path) {
    int depth = 0;
    const char* p = path;
    while (*p != '\0') {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != '/')
            ++p;
        size_t len = static_cast<size_t>(p - start);
        if (len == 2 && start[0] == '.' && start[1] == '.') {
            if (depth == 0)
                return true;
            --depth;
        } else if (len > 0 && !(len == 1 && start[0] == '.')) {
            ++depth;
        }
    }
    return false;
}

bool mapPath(const char* devicePath, std::string& hostPath) {
    if (devicePath == nullptr) {
        errno = EFAULT;
        return false;
    }
    // On refusal hostPath is left untouched and errno is EACCES, whether the root is invalid or
    // the path climbs out of it.
    if (rootState() != kValid || escapesRoot(devicePath)) {
        errno = EACCES;
        return false;
    }
    if (devicePath[0] == '/') {
        hostPath = gRoot;
        hostPath += devicePath;
    } else {
        hostPath = devicePath;
    }
    return true;
}

// A refused path gives an empty string with errno set by mapPath, but an empty device path also
// maps to an empty string.
std::string mappedOrEmpty(const char* devicePath) {
    std::string out;
    if (!mapPath(devicePath, out))
        return std::string();
    return out;
}

namespace testing {
void setDeviceRoot(const std::string& root) {
    {
        std::lock_guard<std::mutex> lock(gRootMutex);
        setRootLocked(root, true);
    }
    if (chdir(gRoot.empty() ? "/" : gRoot.c_str()) != 0)
        perror("setDeviceRoot: chdir");
    prependDevicePath(gRoot);
}
}  // namespace testing

}  // namespace host
