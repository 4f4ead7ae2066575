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

// The daemon's state for every input, built on the first one.
struct FuzzState {
    FuzzState() : table(service), store(table) {}
    vd::ServiceAccess service;
    ModuleTable table;
    ConfigStore store;
};

FuzzState& setUpOnce() {
    static FuzzState* state = nullptr;
    if (state != nullptr)
        return *state;
    vdfuzz::fuzzRoot();
    property_set("persist.sys.vd.storage_path", "/sdcard/");
    state = new FuzzState();
    using vdtest::TestModule;
    vdtest::installModules(
            state->table,
            {vdtest::tarvikSettings(),
             new TestModule("BTSnoopLogModule",
                            {{"Log path", "string", "/sdcard/Tarvik/btsnooplog/", {}},
                             {"Choose Log Filter", "string", "f", {}}}),
             new TestModule("QxdmModule",
                            {{"Qxdm Log Size(MB)", "int", "100", {}},
                             {"Mode", "list", "0", {"a", "b"}},
                             {"Log Path", "string", "/sdcard/Tarvik/qxdm/logs/", {}}}),
             vdtest::oneTouchModule()});
    return *state;
}

void resetValues(ModuleTable& table) {
    vd::LockGuard<vd::Mutex> lock(table.configMutex);
    for (auto& pair : table.records) {
        pair.restartNeeded = 0;
        for (auto& entry : pair.config.configs)
            vd::storeValue(entry.currentValue, entry.defaultValue);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& state = setUpOnce();
    vdfuzz::trimLog();
    resetValues(state.table);
    // The first byte chooses the mode, the rest is the document.
    bool secure = size > 0 && (data[0] & 1) != 0;
    property_set("persist.sys.vd.zq_cope_mode_prop", secure ? "true" : "false");
    std::vector<char> text(data + (size > 0 ? 1 : 0), data + size);
    text.push_back('\0');
    std::vector<char> copy = text;
    try {
        makeUpdateConfig(state.store, text.data(), false);
    } catch (const std::exception&) {
        // A value that is no number: the loader takes the repair path.
    }
    if (validateConfig(state.table, copy.data()) == 0)
        updateConfig(state.store, copy.data());
    free(getConfig(state.store));
    return 0;
}
