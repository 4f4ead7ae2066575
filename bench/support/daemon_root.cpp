/*
 * Prepares the bench root once and returns it from then on; `sdk` counts on the first call alone,
 * and a later call with another level changes nothing.
 */
#include "bench/support/daemon_root.h"

#include "bench/support/bench_root.h"
#include "host/properties.h"
#include "tests/support/device_fixtures.h"

namespace vdbench {

const std::string& daemonRoot(const char* sdk) {
    static const std::string root = [sdk] {
        locateBuildTree();
        const std::string& made = benchRoot();
        vdtest::installSettingsTool(made, "5");
        property_set("ro.build.version.sdk", sdk);
        property_set("persist.sys.vd.storage_path", "/sdcard/");
        return made;
    }();
    return root;
}

}  // namespace vdbench
