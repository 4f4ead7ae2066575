#include "daemon/lifecycle.h"
#include "config/config_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "config/config_document.h"
#include "host/files.h"
#include "modules/module_table.h"
#include "modules/run_state.h"
#include "tests/support/fake_peer.h"
#include "tests/support/gate.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"

namespace {

// The injected open failure further down is keyed on this path too, so it must be the very path
// the daemon opens.
constexpr char kStateFile[] = "/enterprise/tarvik/isZqRunning.txt";

class LifecycleTest : public vdtest::ModuleTableTest {
  protected:
    void SetUp() override {
        ModuleTableTest::SetUp();
        // A fatal failure in SetUp() skips the test body, so no test compares reported states
        // without a listening peer.
        ASSERT_TRUE(peer_.start());
    }
    // Settings (no enable entry), two enabled modules and a disabled one.
    void addTypicalTable() {
        // The order fixes the indexes: First is record 1 in both modules_ and moduleTable.
        // Disabled sits between the enabled modules, so a start that gave up at a disabled record
        // would miss Second.
        addModuleWithoutEnableEntry("Tarvik Settings");
        addModule("First");
        addModule("Disabled", "false");
        addModule("Second");
    }
    vdtest::FakePeer peer_;
};

TEST_F(LifecycleTest, StartReportsTransitionThenRunningAndStartsTheEnabledModules) {
    addTypicalTable();
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        // The new entry lands at index 1, behind the enable entry at index 0, which is why
        // configs[1] is read below.
        modules_[1]->addConfigString(moduleTable[1].config, "Filter", "main");
    }
    start();

    EXPECT_EQ(runState.load(), kRunning);
    // The values are 2 for the transition, reported before any module starts, and 1 for running,
    // reported after the last one has.
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1}));
    EXPECT_EQ(calls_.lines(), (std::vector<std::string>{"First start", "Second start"}));
    EXPECT_EQ(property("persist.sys.vd.autostart"), "true");
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");
    // Each module gets its own copy of its current configuration.
    ASSERT_EQ(modules_[1]->started.size(), 1u);
    EXPECT_STREQ(modules_[1]->started[0].name, "First");
    ASSERT_EQ(modules_[1]->started[0].configs.size(), 2u);
    EXPECT_STREQ(modules_[1]->started[0].configs[1].currentValue, "main");
    EXPECT_TRUE(vdtest::appearInOrder(logText(),
                                      {"D vestrad: start():BEGIN", "D vestrad: start():END"}));
}

TEST_F(LifecycleTest, StopPreStopsEveryEnabledModuleBeforeStoppingAny) {
    addTypicalTable();
    // Set directly instead of through start(), so the reports and the call record hold nothing but
    // what stop() did.
    runState = kRunning;
    stop();

    EXPECT_EQ(runState.load(), kStopped);
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 0}));
    // Stopping each module right after its own prestop would put First stop ahead of Second
    // prestop and fail here.
    EXPECT_EQ(calls_.lines(), (std::vector<std::string>{"First prestop", "Second prestop",
                                                        "First stop", "Second stop"}));
    EXPECT_EQ(property("persist.sys.vd.autostart"), "false");
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");
    // The 0 says that no WLAN log was found. The handover is tried all the same, and finding
    // nothing does not hold up the stop.
    EXPECT_TRUE(vdtest::appearInOrder(logText(), {"D vestrad: stop():BEGIN",
                                                  "I vestrad: checkAndCopyFile: is brelix file "
                                                  "present :: 0",
                                                  "D vestrad: stop():END"}));
}

TEST_F(LifecycleTest, StartWhileRunningOrTransitioningOnlyResendsTheState) {
    addTypicalTable();
    // Neither state matches the kStopped that start() expects, so its exchange fails and it
    // returns before touching the property, the modules or the state file.
    for (int state : {kRunning, kTransition}) {
        SCOPED_TRACE(state);
        // Without this the second pass would also see the report of the first.
        peer_.clearRequests();
        runState = state;
        start();
        EXPECT_EQ(runState.load(), state);
        EXPECT_EQ(vdtest::reportedStates(peer_), std::vector<int>{state});
    }
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_EQ(vdtest::occurrences(
                      logText(), "I vestrad: vestrad is running or transitioning no need to start"),
              2u);
    // The fallback comes back for a property nobody wrote, which tells an untouched property from
    // one set to "false".
    EXPECT_EQ(property("persist.sys.vd.autostart", "unset"), "unset");
    EXPECT_FALSE(exists(kStateFile));
}

TEST_F(LifecycleTest, StopWhileStoppedOrTransitioningStillHandsOverTheWlanLog) {
    addTypicalTable();
    for (int state : {kStopped, kTransition}) {
        SCOPED_TRACE(state);
        // The text carries the state number, 0 and then 2, so the copy checked in the second pass
        // cannot be one left over from the first.
        writeFile("/data/misc/wifi/brelix.txt", "wlan log " + std::to_string(state));
        peer_.clearRequests();
        runState = state;
        stop();
        EXPECT_EQ(runState.load(), state);
        EXPECT_EQ(vdtest::reportedStates(peer_), std::vector<int>{state});
        EXPECT_EQ(readFile("/sdcard/Tarvik/brelix/brelix.txt"),
                  "wlan log " + std::to_string(state));
    }
    EXPECT_TRUE(calls_.lines().empty());
    // stop() hands the log over before it tests the state, so the copy line precedes the refusal.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"I vestrad: checkAndCopyFile: is brelix file present :: 1",
                        "I vestrad: vestrad is stopped or transitioning no need to stop"}));
    EXPECT_EQ(property("persist.sys.vd.autostart", "unset"), "unset");
    EXPECT_FALSE(exists(kStateFile));
}

// With nothing enabled the module loops run zero times, but the reports and the state file go
// through the same steps as usual.
TEST_F(LifecycleTest, StartWithNoEnabledModuleStillRecordsRunning) {
    addModuleWithoutEnableEntry("Tarvik Settings");
    addModule("OneTouchModule", "false");
    start();
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1}));
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");
    runState = kRunning;
    stop();
    // The peer is not cleared between the calls, so the list is cumulative: 2, 1 from the start
    // and 2, 0 from the stop.
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1, 2, 0}));
    EXPECT_TRUE(calls_.lines().empty());
}

TEST_F(LifecycleTest, WithoutTheServiceTheStateStillChanges) {
    // SetUp() started the peer, so it has to be taken away again. The run state must not depend on
    // a report being delivered.
    peer_.stop();
    addModule("First");
    start();
    EXPECT_EQ(runState.load(), kRunning);
    stop();
    EXPECT_EQ(runState.load(), kStopped);
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"First start", "First prestop", "First stop"}));
    // Two reports each for start and stop; the thread says once that the
    // service is away.
    EXPECT_EQ(vdtest::occurrences(logText(), "E vestrad: Failed to obtain a handle on vd_service"),
              1u);
    // The whole content is compared, so stop() must have replaced the line start() wrote, not
    // added to it.
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");
}

TEST_F(LifecycleTest, AnUnwritableStateFileDoesNotStopAStart) {
    addModule("First");
    // An injected error gives the same result whichever user runs the test; real file permissions
    // would not hold back root.
    host::testing::failCall(host::FileOp::Open, kStateFile, EACCES);
    start();
    // The state file is written after the state became running, so a failed write comes too late
    // to undo the start.
    EXPECT_EQ(runState.load(), kRunning);
    EXPECT_EQ(calls_.lines(), std::vector<std::string>{"First start"});
    EXPECT_NE(logText().find("E vestrad: Failed to open file for writing: "
                             "/enterprise/tarvik/isZqRunning.txt \n"),
              std::string::npos);
}

// A module whose start() and prestop() wait at a gate after recording.
class BlockingModule : public vdtest::RecordingModule {
  public:
    using RecordingModule::RecordingModule;
    // The call is recorded before the wait, so it is already in the list while the module is held.
    // The caller keeps moduleLifecycleMutex during the wait, so a second start() has to return
    // before it reaches that lock.
    int start(moduleConfig config) override {
        RecordingModule::start(config);
        gate.pass();
        return 0;
    }
    // stop() is not overridden and does not wait, so a single release lets the whole shutdown run
    // through.
    int prestop() override {
        RecordingModule::prestop();
        gate.pass();
        return 0;
    }
    vdtest::Gate gate;
};

TEST_F(LifecycleTest, TwoConcurrentStartsStartTheModulesOnce) {
    // The module lives on the test's stack and its table record is made from its address, so the
    // thread using it must be joined before the body ends.
    BlockingModule module("First", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        moduleTable.push_back(vdtest::makeRecord(&module));
    }
    std::thread first([] { start(); });
    // From here the first thread is inside the module's start() and the run state is kTransition.
    module.gate.waitUntilArrived();
    // The first start holds the transition: the second only re-sends it.
    start();
    // Released after the second call has returned, so the two calls overlap for certain and not by
    // luck of timing.
    module.gate.release();
    first.join();
    EXPECT_EQ(calls_.lines(), std::vector<std::string>{"First start"});
    // The first 2 is the first start claiming the transition, the second 2 is the refused call
    // re-sending it, and the 1 is the first start finishing.
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(runState.load(), kRunning);
}

TEST_F(LifecycleTest, TwoConcurrentStopsStopTheModulesOnce) {
    BlockingModule module("First", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        moduleTable.push_back(vdtest::makeRecord(&module));
    }
    // Set before the thread exists, so the first stop finds kRunning however late it is scheduled.
    runState = kRunning;
    std::thread first([] { stop(); });
    module.gate.waitUntilArrived();
    // The exchange expects kRunning and finds kTransition, so this call returns without waiting
    // for the lifecycle lock that the first stop holds.
    stop();
    module.gate.release();
    first.join();
    EXPECT_EQ(calls_.lines(), (std::vector<std::string>{"First prestop", "First stop"}));
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(runState.load(), kStopped);
}

// Records whether the OneTouch start flag was set while it was checked.
class FlagWatchingModule : public vdtest::RecordingModule {
  public:
    using RecordingModule::RecordingModule;
    // The flag is sampled during validation because start() clears it again before any module
    // starts; a sample taken in the module's start() would read false.
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        flagSeen.push_back(oneTouchStartFlag.load());
        return RecordingModule::configVal(config, problems);
    }
    std::vector<bool> flagSeen;
};

TEST_F(LifecycleTest, OneTouchModeLoadsTheChosenProfileBeforeTheModulesStart) {
    FlagWatchingModule module("First", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        moduleTable.push_back(vdtest::makeRecord(&module));
        module.addConfigString(moduleTable[0].config, "Filter", "main");
        // The profile is the table's document with another filter.
        strcpy(moduleTable[0].config.configs[1].currentValue, "radio");
    }
    // Taken while the filter is "radio", so the profile keeps that value after the table is set
    // back. The text belongs to the caller, which frees it.
    char* profile = getConfig();
    ASSERT_NE(profile, nullptr);
    writeFile("/sdcard/Tarvik/onetouch/audio_wifi/config.json", profile);
    free(profile);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        // Table and profile must differ: a start that skipped the load would hand the module
        // "main" and fail the check for "radio".
        strcpy(moduleTable[0].config.configs[1].currentValue, "main");
    }
    setProperty("persist.sys.vd.one_touch", "true");
    // This value selects the audio_wifi folder; with the property left unset, the next test gets
    // the default folder.
    setProperty("persist.sys.vd.one_touch_module_time", "6_2");
    start();

    // The copy is logged ahead of the path because copyOneTouchConfigFilePath() copies first and
    // then returns the path that start() logs.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"D vestrad: start():BEGIN",
                        "I vestrad: OneTouch::File copied successfully at destination\n",
                        "I vestrad: start()::Zq OneTouch is enabled::file to pick == "
                        "/sdcard/Tarvik/onetouch/audio_wifi/config.json\n",
                        "D vestrad: start():END"}));
    // The module starts with the profile's value, loaded while the flag was set.
    ASSERT_EQ(module.started.size(), 1u);
    EXPECT_STREQ(module.started[0].configs[1].currentValue, "radio");
    // Calling back() on an empty vector is undefined, so an absent validation has to end the test
    // here.
    ASSERT_FALSE(module.flagSeen.empty());
    EXPECT_TRUE(module.flagSeen.back());
    EXPECT_FALSE(oneTouchStartFlag.load());
    // The load happened in the transition: it restarted nothing.
    std::vector<std::string> calls = calls_.lines();
    // A restart during the load would show as a First stop and a second First start.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "First start"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "First stop"), 0);
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1}));
}

TEST_F(LifecycleTest, AMissingOneTouchProfileStartsWithTheCurrentConfiguration) {
    vdtest::RecordingModule* module = addModule("First");
    setProperty("persist.sys.vd.one_touch", "true");
    start();
    // No profile is written, so the copy fails. start() does not test for that: it logs the path
    // it got and goes on to the load.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"E vestrad: OneTouch::File copied failed",
                        "I vestrad: start()::Zq OneTouch is enabled::file to pick == "
                        "/sdcard/Tarvik/onetouch/default/config.json\n"}));
    EXPECT_EQ(module->started.size(), 1u);
    EXPECT_FALSE(oneTouchStartFlag.load());
    EXPECT_EQ(runState.load(), kRunning);
}

// A profile that cannot be copied leaves the stored configuration and the
// table as they were, and the start goes on with them; nothing waits.
TEST_F(LifecycleTest, AProfileThatCannotBeCopiedKeepsTheStoredConfiguration) {
    vdtest::RecordingModule* module = addModule("First");
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        module->addConfigString(moduleTable[0].config, "Filter", "main");
        strcpy(moduleTable[0].config.configs[1].currentValue, "radio");
    }
    char* text = getConfig();
    ASSERT_NE(text, nullptr);
    std::string stored = text;
    free(text);
    // File and table both say "radio", so the module must receive "radio" whichever of them
    // supplies it, and anything else would have come from the profile.
    writeFile("/sdcard/Tarvik/config.json", stored);
    setProperty("persist.sys.vd.one_touch", "true");
    setProperty("persist.sys.vd.one_touch_module_time", "6_2");
    const std::string profile = "/sdcard/Tarvik/onetouch/audio_wifi/config.json";
    struct Case {
        const char* what;
        // Runs once the onetouch folder is gone, and leaves at the profile path something the copy
        // has to refuse.
        std::function<void()> plant;
    } cases[] = {
            {"a folder", [&] { makeDirs(profile); }},
            {"a FIFO",
             [&] {
                 // mkfifo() creates just the last path component, so the folder must exist first.
                 makeDirs("/sdcard/Tarvik/onetouch/audio_wifi");
                 // Nobody opens the FIFO for writing, so an ordinary blocking open for reading
                 // would hang the start. A failed ASSERT here leaves the lambda, not the test.
                 ASSERT_EQ(::mkfifo(hostPath(profile).c_str(), 0666), 0);
             }},
            {"unreadable",
             [&] {
                 writeFile(profile, "{}");
                 host::testing::failCall(host::FileOp::Open, profile, EACCES);
             }},
            {"a link to another document",
             [&] {
                 // The target is a readable regular file, so being a link is what must make the
                 // copy fail. Following it would replace the stored text with "{}".
                 writeFile("/sdcard/elsewhere.json", "{}");
                 makeDirs("/sdcard/Tarvik/onetouch/audio_wifi");
                 ASSERT_EQ(::symlink(hostPath("/sdcard/elsewhere.json").c_str(),
                                     hostPath(profile).c_str()),
                           0);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // mkfifo() and symlink() fail when the path already exists, so the remains of the previous
        // case have to go first.
        vdtest::removeTree(hostPath("/sdcard/Tarvik/onetouch"));
        // The EACCES planted for one case must not reach the next, where it would hide the reason
        // under test.
        host::testing::clearFaults();
        c.plant();
        // Each start leaves the state at kRunning, and the next one would be refused.
        runState = kStopped;
        // The log grows over all cases, so the check is for one more failure than before, not for
        // a fixed count.
        size_t before = vdtest::occurrences(logText(), "E vestrad: OneTouch::File copied failed");
        start();
        EXPECT_EQ(vdtest::occurrences(logText(), "E vestrad: OneTouch::File copied failed"),
                  before + 1);
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), stored);
        ASSERT_FALSE(module->started.empty());
        EXPECT_STREQ(module->started.back().configs[1].currentValue, "radio");
        EXPECT_EQ(runState.load(), kRunning);
    }
}

TEST_F(LifecycleTest, OneTouchModeNeedsTheExactProperty) {
    addModule("First");
    // The capital T is the only difference from the value that turns the mode on, so an ordinary
    // start must follow.
    setProperty("persist.sys.vd.one_touch", "True");
    start();
    EXPECT_EQ(logText().find("Zq OneTouch is enabled"), std::string::npos);
    EXPECT_EQ(calls_.lines(), std::vector<std::string>{"First start"});
}

}  // namespace
