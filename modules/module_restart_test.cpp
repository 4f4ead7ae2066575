/*
 * Runs restartModules and moduleRestartNeeded against a module table filled with recording
 * modules. The outcome is read from the call log the modules share, the restart flags left in the
 * table and the global run state; one test also reads the states a peer received. Tests add their
 * records first, set runState by hand where a restart is involved, then call the function on the
 * test's own thread. configMutex is held only around direct access to the table and is free again
 * before the call, because both functions take it themselves.
 */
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

// Owns the recording modules, while moduleTable gets only raw pointers to them, so they have to
// live as long as a restart may call them.
class ModuleRestartTest : public vdtest::DeviceRootTest {
  protected:
    // Adds a module with the given enable value and restart flag.
    vdtest::RecordingModule* add(const std::string& name, const char* enabled, int flag) {
        // The unique_ptr keeps the module's address fixed when modules_ grows, so the pointers
        // given to the table and to the test stay valid.
        modules_.push_back(std::make_unique<vdtest::RecordingModule>(name, &log_));
        vd::LockGuard<vd::Mutex> lock(configMutex);
        moduleTable.push_back(vdtest::makeRecord(modules_.back().get(), enabled, flag));
        return modules_.back().get();
    }
    // A module without an enable entry (as VestradModule).
    void addWithoutEnableEntry(const std::string& name, int flag) {
        // add takes and releases configMutex itself, so the lock for the edit comes after it; the
        // other order would lock the mutex twice on one thread.
        add(name, "true", flag);
        vd::LockGuard<vd::Mutex> lock(configMutex);
        // With no entries left, findEnableEntry returns null and the module counts as not enabled,
        // whatever value add was given.
        moduleTable.back().config.configs.clear();
    }
    void setEnabled(size_t index, const char* value) {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        strcpy(findEnableEntry(moduleTable[index].config)->currentValue, value);
    }

    // Declared before modules_ and so destroyed after them, since each module holds its address.
    vdtest::CallLog log_;
    std::vector<std::unique_ptr<vdtest::RecordingModule>> modules_;
};

// The shared log shows that a pass covers the whole table before the next one begins: both
// prestops, both stops, then both starts.
TEST_F(ModuleRestartTest, FlaggedEnabledModulesArePreStoppedThenStoppedThenStarted) {
    addWithoutEnableEntry("Settings", 1);
    add("Enabled", "true", 1);    // enabled by the change: gets all three
    add("Disabled", "false", 1);  // disabled by the change: gets none
    add("Unflagged", "true", 0);
    add("Second", "true", 1);
    runState = kRunning;
    int lookups = 0;
    // Counts the lookups and hands back a null service, so each state report fails without
    // stopping the restart.
    vd::testing::setServiceLookup([&] {
        ++lookups;
        return android::sp<Ivd_service>();
    });

    restartModules();
    // The lambda holds lookups by reference, so it is removed before that local goes out of scope.
    vd::testing::setServiceLookup(nullptr);

    const std::vector<std::string> expected = {"Enabled prestop", "Second prestop", "Enabled stop",
                                               "Second stop",     "Enabled start",  "Second start"};
    EXPECT_EQ(log_.lines(), expected);
    // takeFlaggedForStart clears a flag before it looks at the enable entry, so Settings and
    // Disabled lose theirs without being started.
    EXPECT_EQ(vdtest::restartFlags(), (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(runState.load(), kRunning);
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
        vd::LockGuard<vd::Mutex> lock(configMutex);
        // The enable entry already sits at index 0, so Filter lands at index 1.
        module->addConfigString(moduleTable[0].config, "Filter", "main");
        // The default stays "main", so finding "radio" in the copy proves that start sees the
        // current value.
        strcpy(moduleTable[0].config.configs[1].currentValue, "radio");
    }
    runState = kRunning;
    restartModules();
    ASSERT_EQ(module->started.size(), 1u);
    const Module::moduleConfig& copy = module->started[0];
    EXPECT_STREQ(copy.name, "Logcat");
    ASSERT_EQ(copy.configs.size(), 2u);
    EXPECT_STREQ(copy.configs[1].currentValue, "radio");
    vd::LockGuard<vd::Mutex> lock(configMutex);
    // Different storage means that a later edit of the table cannot reach the configuration the
    // module was given.
    EXPECT_NE(copy.configs.data(), moduleTable[0].config.configs.data());
}

// Only kRunning passes the compare-and-exchange, so a call made during another transition is
// refused just like one made while stopped.
TEST_F(ModuleRestartTest, WhileNotRunningNothingChangesAndTheFlagsWait) {
    add("Enabled", "true", 1);
    for (int state : {kStopped, kTransition}) {
        SCOPED_TRACE(state);
        runState = state;
        restartModules();
        EXPECT_TRUE(log_.lines().empty());
        EXPECT_EQ(vdtest::restartFlags(), std::vector<int>{1});
        // A failed exchange writes the state it found into the local variable, not into runState.
        EXPECT_EQ(runState.load(), state);
    }
    EXPECT_NE(logText().find("I vestrad: vestrad is not running no need to restart modules"),
              std::string::npos);

    // The next call while running serves the flag set in the meantime.
    runState = kRunning;
    restartModules();
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"Enabled prestop", "Enabled stop", "Enabled start"}));
    EXPECT_EQ(vdtest::restartFlags(), std::vector<int>{0});
}

// Other comes second in the prestop pass and switches Toggled off there. Toggled has already had
// its prestop, but the stop and start lists are built afresh and leave it out.
TEST_F(ModuleRestartTest, EnabledIsReadAfreshInEachPass) {
    add("Toggled", "true", 1);
    add("Other", "true", 1);
    runState = kRunning;
    // A change that lands between the passes (another thread's write).
    struct Disabler : vdtest::RecordingModule {
        using RecordingModule::RecordingModule;
        int prestop() override {
            RecordingModule::prestop();
            // Works only because restartModules calls modules after releasing configMutex; with
            // the lock still held, this line would wait on its own thread.
            vd::LockGuard<vd::Mutex> lock(configMutex);
            strcpy(findEnableEntry(moduleTable[0].config)->currentValue, "false");
            return 0;
        }
    };
    auto disabler = std::make_unique<Disabler>("Other", &log_);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        // Only the module is swapped; the record at index 1 keeps its enable entry and its flag.
        moduleTable[1].module = HostedModule(disabler.get());
    }
    restartModules();
    EXPECT_EQ(log_.lines(), (std::vector<std::string>{"Toggled prestop", "Other prestop",
                                                      "Other stop", "Other start"}));
    // Toggled loses its flag although it was neither stopped nor started.
    EXPECT_EQ(vdtest::restartFlags(), (std::vector<int>{0, 0}));
}

TEST_F(ModuleRestartTest, AMissingConfigurationFileFlagsEveryEnabledModule) {
    add("Enabled", "true", 0);
    add("Disabled", "false", 0);
    addWithoutEnableEntry("Settings", 0);
    setProperty("persist.sys.vd.debug_log", "true");

    // An empty path returns before the file check, so it does not count as a missing file.
    moduleRestartNeeded("");
    EXPECT_EQ(vdtest::restartFlags(), (std::vector<int>{0, 0, 0}));

    writeFile("/sdcard/Tarvik/config.json", "{}");
    moduleRestartNeeded("/sdcard/Tarvik/config.json");
    EXPECT_EQ(vdtest::restartFlags(), (std::vector<int>{0, 0, 0}));
    // A FIFO is there (and not waited for).
    ASSERT_EQ(::mkfifo(hostPath("/sdcard/Tarvik/fifo.json").c_str(), 0666), 0);
    moduleRestartNeeded("/sdcard/Tarvik/fifo.json");
    EXPECT_EQ(vdtest::restartFlags(), (std::vector<int>{0, 0, 0}));

    moduleRestartNeeded("/sdcard/Tarvik/missing.json");
    // Disabled has an enable entry that reads "false" and Settings has none, so only the first
    // record is flagged.
    EXPECT_EQ(vdtest::restartFlags(), (std::vector<int>{1, 0, 0}));
    // One line per module with an enable entry.
    std::string log = logText();
    size_t count = 0;
    for (size_t at = log.find("vestrad::moduleRestartNeeded::config file not present");
         at != std::string::npos;
         at = log.find("vestrad::moduleRestartNeeded::config file not present", at + 1)) {
        ++count;
    }
    // The line is logged before the enable value is tested, so Disabled adds one as well as
    // Enabled; Settings is skipped earlier.
    EXPECT_EQ(count, 2u);
    // Flagging calls no module; that waits for restartModules.
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(ModuleRestartTest, TheServiceHearsTransitionThenRunning) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    add("Enabled", "true", 1);
    runState = kStopped;
    restartModules();  // not running: the state is only re-sent
    runState = kRunning;
    restartModules();
    std::vector<int> states;
    for (const auto& request : peer.requests(vdcode::sendState))
        states.push_back(vdtest::RequestReader(request).int32());
    // The 0 comes from the refused call, which re-sends the state as it is; 2 and 1 are the two
    // updates around the real restart.
    EXPECT_EQ(states, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(log_.lines(),
              (std::vector<std::string>{"Enabled prestop", "Enabled stop", "Enabled start"}));
}

}  // namespace
