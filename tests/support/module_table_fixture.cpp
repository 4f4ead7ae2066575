#include "tests/support/module_table_fixture.h"

#include <string.h>

#include "base/stop_flag.h"
#include "modules/module_table.h"
#include "service/transaction_codes.h"

namespace vdtest {

void ModuleTableTest::SetUp() {
    ConfigTest::SetUp();
    setProperty("persist.sys.vd.debug_log", "true");
}

void ModuleTableTest::TearDown() {
    stopFlag = 0;
    ConfigTest::TearDown();
}

RecordingModule* ModuleTableTest::addModule(const std::string& name, const char* enabled) {
    modules_.push_back(std::make_unique<RecordingModule>(name, &calls_));
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    table_.records.push_back(makeRecord(modules_.back().get(), enabled));
    return modules_.back().get();
}

RecordingModule* ModuleTableTest::addModuleWithoutEnableEntry(const std::string& name) {
    RecordingModule* module = addModule(name);
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    table_.records.back().config.configs.clear();
    return module;
}

void ModuleTableTest::setEnabled(size_t index, const char* value) {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    strcpy(findEnableEntry(table_.records.at(index).config)->currentValue, value);
}

std::vector<int> reportedStates(const FakePeer& peer) {
    std::vector<int> states;
    for (const auto& request : peer.requests(vdcode::sendState)) {
        RequestReader reader(request);
        states.push_back(reader.int32());
        EXPECT_TRUE(reader.ok());
    }
    return states;
}

}  // namespace vdtest
