/*
 * Keeps one path as the shared state: empty until the root exists, then used by both the trimming
 * and the exit handler.
 */
#include "tests/fuzz/fuzz_root.h"

#include <stdlib.h>
#include <unistd.h>

#include "host/device_root.h"
#include "host/log.h"
#include "tests/support/device_root_fixture.h"

namespace vdfuzz {

namespace {
std::string gRoot;

void removeRoot() {
    // Leaves the root before deleting it, since the process works inside it.
    if (!gRoot.empty() && ::chdir("/") == 0)
        vdtest::removeTree(gRoot);
}
}  // namespace

const std::string& fuzzRoot() {
    if (!gRoot.empty())
        return gRoot;
    const char* tmp = getenv("TMPDIR");
    std::string base =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vestrad-fuzz-XXXXXX";
    if (mkdtemp(&base[0]) == nullptr)
        abort();
    gRoot = base;
    atexit(removeRoot);
    host::testing::setDeviceRoot(gRoot);
    host::testing::setLogMirrorToStderr(false);
    return gRoot;
}

void trimLog() {
    static unsigned calls = 0;
    // Truncates on calls 4096, 8192 and so on; the other calls touch no file.
    if (++calls % 4096 == 0 && ::truncate((fuzzRoot() + "/dev/log/main").c_str(), 0) != 0) {
        // No log yet: nothing to trim.
    }
}

}  // namespace vdfuzz
