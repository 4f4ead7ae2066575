/*
 * Creates the temporary root on the first call of benchRoot() and keeps its path in gRoot, where
 * an empty path means not made yet. An exit handler removes the tree, and later calls just hand
 * the path back.
 */
#include "bench/support/bench_root.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/device_root.h"
#include "host/log.h"

namespace vdbench {

namespace {
std::string gRoot;
void removeRoot() {
    // The length test keeps an empty or very short path away from rm -rf;
    // "/tmp/vestrad-bench-AbCdEf" has 25 characters.
    if (gRoot.size() > 8) {
        std::string cmd = "rm -rf '" + gRoot + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", gRoot.c_str());
    }
}
}  // namespace

const std::string& benchRoot() {
    if (gRoot.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string base = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                           "/vestrad-bench-XXXXXX";
        // mkdtemp writes over the X's in place, so `base` itself ends up holding the path.
        char* made = mkdtemp(&base[0]);
        if (made == nullptr)
            abort();
        gRoot = made;
        for (const char* d : {"/sdcard", "/storage", "/system", "/system/lib64", "/system/bin",
                              "/dev", "/dev/log", "/dev/__properties__"}) {
            mkdir((gRoot + d).c_str(), 0777);
        }
        host::testing::setDeviceRoot(gRoot);
        host::testing::setLogMirrorToStderr(false);
        atexit(removeRoot);
    }
    return gRoot;
}

void locateBuildTree() {
    if (getenv("VESTRAD_BUILD_DIR") != nullptr)
        return;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        return;
    exe[n] = '\0';
    std::string path = exe;
    // The first cut drops the program name, the second its folder: /b/bench/x becomes /b/bench,
    // then /b.
    path = path.substr(0, path.rfind('/'));
    path = path.substr(0, path.rfind('/'));
    setenv("VESTRAD_BUILD_DIR", path.c_str(), 1);
}

std::string targetLabel(double target) {
    char text[64];
    snprintf(text, sizeof(text), "target=%g", target);
    return text;
}

}  // namespace vdbench
