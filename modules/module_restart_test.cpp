#include "modules/module_restart.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "modules/module_table.h"
#include "modules/run_state.h"
#include "service/service_access.h"
#include "service/transaction_codes.h"
#include "tests/support/config_fixture.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/recording_module.h"

namespace {

class ModuleRestartTest : public vdtest::ConfigTest {
  protected:
    // Adds a module with the given enable value and restart flag.
    vdtest::RecordingModule* add(const std::string& name, const char* enabled, int flag) {
        modules_.push_back(std::make_unique<vdtest::RecordingModule>(name, &log_));
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(modules_.back().get(), enabled, flag));
        return modules_.back().get();
    }
    // A module without an enable entry (as VestradModule).
    void addWithoutEnableEntry(const std::string& name, int flag) {
        add(name, "true", flag);
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.back().config.configs.clear();
    }
    void setEnabled(size_t index, const char* value) {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        strcpy(findEnableEntry(table_.records[index].config)->currentValue, value);
    }

    // Declared before modules_ and so destroyed after them, since each module holds its address.
    vdtest::CallLog log_;
    std::vector<std::unique_ptr<vdtest::RecordingModule>> modules_;
};

TEST_F(ModuleRestartTest, FlaggedEnabledModulesArePreStoppedThenStoppedThenStarted) {
    addWithoutEnableEntry("Settings", 1);
    add("Enabled", "true", 1);    // enabled by the change: gets all three
    add("Disabled", "false", 1);  // disabled by the change: gets none
    add("Unflagged", "true", 0);
    add("Second", "true", 1);
    table_.runState.reset(kRunning);
    int lookups = 0;
    serviceLookup_ = [&] {
        ++lookups;
        return vd::ServiceLookup{};
    };

    restartModules(table_);

    const std::vector<std::string> expected = {"Enabled prestop", "Second prestop", "Enabled stop",
                                               "Second stop",     "Enabled start",  "Second start"};
    EXPECT_EQ(log_.lines(), expected);
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(table_.runState.load(), kRunning);
    // Both state changes are reported; without a service each report fails,
    // and the thread says so once.
    EXPECT_EQ(lookups, 2);
    std::string log = logText();
    size_t first = log.find("Failed to obtain a handle on vd_service");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Failed to obtain a handle on vd_service", first + 1), std::string::npos);
}

TEST_F(ModuleRestartTest, StartGetsACopyOfTheCurrentValues) {
    vdtest::RecordingModule* module = add("Logcat", "true", 1);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        module->addConfigString(table_.records[0].config, "Filter", "main");
        strcpy(table_.records[0].config.configs[1].currentValue, "radio");
    }
    table_.runState.reset(kRunning);
    restartModules(table_);
    ASSERT_EQ(module->started.size(), 1u);
    const Module::moduleConfig& copy = module->started[0];
    EXPECT_STREQ(copy.name, "Logcat");
    ASSERT_EQ(copy.configs.size(), 2u);
    EXPECT_STREQ(copy.configs[1].currentValue, "radio");
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    EXPECT_NE(copy.configs.data(), table_.records[0].config.configs.data());
}

TEST_F(ModuleRestartTest, WhileNotRunningNothingChangesAndTheFlagsWait) {
    add("Enabled", "true", 1);
    for (int state : {kStopped, kTransition}) {
        SCOPED_TRACE(state);
        table_.runState.reset(state);
        restartModules(table_);
        EXPECT_TRUE(log_.lines().empty());
        EXPECT_EQ(restartFlags(), std::vector<int>{1});
        EXPECT_EQ(table_.runState.load(), state);
    }
    EXPECT_NE(logText().find("I vestrad: vestrad is not running no need to restart modules"),
              std::string::npos);

    // The next call while running serves the flag set in the meantime.
    table_.runState.reset(kRunning);
    restartModules(table_);
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"Enabled prestop", "Enabled stop", "Enabled start"}));
    EXPECT_EQ(restartFlags(), std::vector<int>{0});
}

TEST_F(ModuleRestartTest, EnabledIsReadAfreshInEachPass) {
    add("Toggled", "true", 1);
    add("Other", "true", 1);
    table_.runState.reset(kRunning);
    // A change that lands between the passes (another thread's write).
    struct Disabler : vdtest::RecordingModule {
        Disabler(ModuleTable& table, vdtest::CallLog* log)
            : RecordingModule("Other", log), table(table) {}
        int prestop() override {
            RecordingModule::prestop();
            vd::LockGuard<vd::Mutex> lock(table.configMutex);
            strcpy(findEnableEntry(table.records[0].config)->currentValue, "false");
            return 0;
        }
        ModuleTable& table;
    };
    auto disabler = std::make_unique<Disabler>(table_, &log_);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records[1].module = HostedModule(disabler.get());
    }
    restartModules(table_);
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Toggled prestop", "Other prestop",
                                                      "Other stop", "Other start"}));
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0}));
}

TEST_F(ModuleRestartTest, AMissingConfigurationFileFlagsEveryEnabledModule) {
    add("Enabled", "true", 0);
    add("Disabled", "false", 0);
    addWithoutEnableEntry("Settings", 0);
    setProperty("persist.sys.vd.debug_log", "true");

    moduleRestartNeeded(table_, "");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0}));

    writeFile("/sdcard/Tarvik/config.json", "{}");
    moduleRestartNeeded(table_, "/sdcard/Tarvik/config.json");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0}));
    // A FIFO is there (and not waited for).
    ASSERT_EQ(::mkfifo(hostPath("/sdcard/Tarvik/fifo.json").c_str(), 0666), 0);
    moduleRestartNeeded(table_, "/sdcard/Tarvik/fifo.json");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0}));

    moduleRestartNeeded(table_, "/sdcard/Tarvik/missing.json");
    EXPECT_EQ(restartFlags(), (std::vector<int>{1, 0, 0}));
    // One line per module with an enable entry.
    std::string log = logText();
    size_t count = 0;
    for (size_t at = log.find("vestrad::moduleRestartNeeded::config file not present");
         at != std::string::npos;
         at = log.find("vestrad::moduleRestartNeeded::config file not present", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ModuleRestartTest, TheServiceHearsTransitionThenRunning) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    add("Enabled", "true", 1);
    table_.runState.reset(kStopped);
    restartModules(table_);  // not running: the state is only re-sent
    table_.runState.reset(kRunning);
    restartModules(table_);
    std::vector<int> states;
    for (const auto& request : peer.requests(vdcode::sendState))
        states.push_back(vdtest::RequestReader(request).int32());
    EXPECT_EQ(states, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"Enabled prestop", "Enabled stop", "Enabled start"}));
}

}  // namespace
