// libFuzzer target: arbitrary text through the file merge and through the
// service's validate-then-apply, on a small fixed module table.
//
//   build-fuzz/fuzz/config_fuzz -max_total_time=60 /tmp/new $PWD/tests/fuzz/corpus/config
//
// Give corpus folders as absolute paths: the target changes into a device
// root of its own on its first input.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <exception>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "config/config_merge.h"
#include "config/config_update.h"
#include "config/config_validate.h"
#include "host/properties.h"
#include "modules/config_value.h"
#include "tests/fuzz/fuzz_root.h"
#include "tests/support/config_fixture.h"

namespace {

void setUpOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    vdfuzz::fuzzRoot();
    property_set("persist.sys.vd.storage_path", "/sdcard/");
    using vdtest::TestModule;
    vdtest::installModules(
            {vdtest::tarvikSettings(),
             new TestModule("BTSnoopLogModule",
                            {{"Log path", "string", "/sdcard/Tarvik/btsnooplog/", {}},
                             {"Choose Log Filter", "string", "f", {}}}),
             new TestModule("QxdmModule",
                            {{"Qxdm Log Size(MB)", "int", "100", {}},
                             {"Mode", "list", "0", {"a", "b"}},
                             {"Log Path", "string", "/sdcard/Tarvik/qxdm/logs/", {}}}),
             vdtest::oneTouchModule()});
}

void resetValues() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    for (auto& pair : moduleTable) {
        pair.restartNeeded = 0;
        for (auto& entry : pair.config.configs)
            vd::storeValue(entry.currentValue, entry.defaultValue);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUpOnce();
    vdfuzz::trimLog();
    resetValues();
    // The first byte chooses the mode, the rest is the document.
    bool secure = size > 0 && (data[0] & 1) != 0;
    property_set("persist.sys.vd.zq_cope_mode_prop", secure ? "true" : "false");
    std::vector<char> text(data + (size > 0 ? 1 : 0), data + size);
    text.push_back('\0');
    std::vector<char> copy = text;
    try {
        makeUpdateConfig(text.data());
    } catch (const std::exception&) {
        // A value that is no number: the loader takes the repair path.
    }
    if (validateConfig(copy.data()) == 0)
        updateConfig(copy.data());
    free(getConfig());
    return 0;
}
