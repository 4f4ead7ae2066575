#include "daemon/lifecycle.h"
#include "config/config_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/config_document.h"
#include "host/files.h"
#include "modules/module_table.h"
#include "modules/run_state.h"
#include "service/transaction_codes.h"
#include "tests/support/config_fixture.h"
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
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        modules_[1]->addConfigString(table_.records[1].config, "Filter", "main");
    }
    start(store_);

    EXPECT_EQ(table_.runState.load(), kRunning);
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
    table_.runState.reset(kRunning);
    stop(table_);

    EXPECT_EQ(table_.runState.load(), kStopped);
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 0}));
    EXPECT_EQ(calls_.lines(), (std::vector<std::string>{"First prestop", "Second prestop",
                                                        "First stop", "Second stop"}));
    EXPECT_EQ(property("persist.sys.vd.autostart"), "false");
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");
    EXPECT_TRUE(vdtest::appearInOrder(logText(), {"D vestrad: stop():BEGIN",
                                                  "I vestrad: checkAndCopyFile: is brelix file "
                                                  "present :: 0",
                                                  "D vestrad: stop():END"}));
}

TEST_F(LifecycleTest, StartWhileRunningOrTransitioningOnlyResendsTheState) {
    addTypicalTable();
    for (int state : {kRunning, kTransition}) {
        SCOPED_TRACE(state);
        peer_.clearRequests();
        table_.runState.reset(state);
        start(store_);
        EXPECT_EQ(table_.runState.load(), state);
        EXPECT_EQ(vdtest::reportedStates(peer_), std::vector<int>{state});
    }
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_EQ(vdtest::occurrences(
                      logText(), "I vestrad: vestrad is running or transitioning no need to start"),
              2u);
    EXPECT_EQ(property("persist.sys.vd.autostart", "unset"), "unset");
    EXPECT_FALSE(exists(kStateFile));
}

TEST_F(LifecycleTest, StopWhileStoppedOrTransitioningStillHandsOverTheWlanLog) {
    addTypicalTable();
    for (int state : {kStopped, kTransition}) {
        SCOPED_TRACE(state);
        writeFile("/data/misc/wifi/brelix.txt", "wlan log " + std::to_string(state));
        peer_.clearRequests();
        table_.runState.reset(state);
        stop(table_);
        EXPECT_EQ(table_.runState.load(), state);
        EXPECT_EQ(vdtest::reportedStates(peer_), std::vector<int>{state});
        EXPECT_EQ(readFile("/sdcard/Tarvik/brelix/brelix.txt"),
                  "wlan log " + std::to_string(state));
    }
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"I vestrad: checkAndCopyFile: is brelix file present :: 1",
                        "I vestrad: vestrad is stopped or transitioning no need to stop"}));
    EXPECT_EQ(property("persist.sys.vd.autostart", "unset"), "unset");
    EXPECT_FALSE(exists(kStateFile));
}

TEST_F(LifecycleTest, StartWithNoEnabledModuleStillRecordsRunning) {
    addModuleWithoutEnableEntry("Tarvik Settings");
    addModule("OneTouchModule", "false");
    start(store_);
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1}));
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");
    table_.runState.reset(kRunning);
    stop(table_);
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1, 2, 0}));
    EXPECT_TRUE(calls_.lines().empty());
}

TEST_F(LifecycleTest, WithoutTheServiceTheStateStillChanges) {
    peer_.stop();
    addModule("First");
    start(store_);
    EXPECT_EQ(table_.runState.load(), kRunning);
    stop(table_);
    EXPECT_EQ(table_.runState.load(), kStopped);
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"First start", "First prestop", "First stop"}));
    // Two reports each for start and stop; the thread says once that the
    // service is away.
    EXPECT_EQ(vdtest::occurrences(logText(), "E vestrad: Failed to obtain a handle on vd_service"),
              1u);
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");
}

TEST_F(LifecycleTest, AnUnwritableStateFileDoesNotStopAStart) {
    addModule("First");
    host::testing::failCall(host::FileOp::Open, kStateFile, EACCES);
    start(store_);
    EXPECT_EQ(table_.runState.load(), kRunning);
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
    BlockingModule module("First", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(&module));
    }
    std::thread first([this] { start(store_); });
    module.gate.waitUntilArrived();
    // The first start holds the transition: the second only re-sends it.
    start(store_);
    module.gate.release();
    first.join();
    EXPECT_EQ(calls_.lines(), std::vector<std::string>{"First start"});
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 2, 1}));
    EXPECT_EQ(table_.runState.load(), kRunning);
}

TEST_F(LifecycleTest, TwoConcurrentStopsStopTheModulesOnce) {
    BlockingModule module("First", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(&module));
    }
    table_.runState.reset(kRunning);
    std::thread first([this] { stop(table_); });
    module.gate.waitUntilArrived();
    stop(table_);
    module.gate.release();
    first.join();
    EXPECT_EQ(calls_.lines(), (std::vector<std::string>{"First prestop", "First stop"}));
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(table_.runState.load(), kStopped);
}

TEST_F(LifecycleTest, OneTouchModeLoadsTheChosenProfileBeforeTheModulesStart) {
    vdtest::RecordingModule module("First", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(&module));
        module.addConfigString(table_.records[0].config, "Filter", "main");
        // The profile is the table's document with another filter.
        strcpy(table_.records[0].config.configs[1].currentValue, "radio");
    }
    char* profile = getConfig(store_);
    ASSERT_NE(profile, nullptr);
    writeFile("/sdcard/Tarvik/onetouch/audio_wifi/config.json", profile);
    free(profile);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        strcpy(table_.records[0].config.configs[1].currentValue, "main");
    }
    setProperty("persist.sys.vd.one_touch", "true");
    setProperty("persist.sys.vd.one_touch_module_time", "6_2");
    start(store_);

    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"D vestrad: start():BEGIN",
                        "I vestrad: OneTouch::File copied successfully at destination\n",
                        "I vestrad: start()::Zq OneTouch is enabled::file to pick == "
                        "/sdcard/Tarvik/onetouch/audio_wifi/config.json\n",
                        "D vestrad: start():END"}));
    // The module starts with the profile's value.
    ASSERT_EQ(module.started.size(), 1u);
    EXPECT_STREQ(module.started[0].configs[1].currentValue, "radio");
    // The load happened in the transition: it restarted nothing.
    std::vector<std::string> calls = calls_.lines();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "First start"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "First stop"), 0);
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1}));
}

TEST_F(LifecycleTest, AMissingOneTouchProfileStartsWithTheCurrentConfiguration) {
    vdtest::RecordingModule* module = addModule("First");
    setProperty("persist.sys.vd.one_touch", "true");
    start(store_);
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"E vestrad: OneTouch::File copied failed",
                        "I vestrad: start()::Zq OneTouch is enabled::file to pick == "
                        "/sdcard/Tarvik/onetouch/default/config.json\n"}));
    EXPECT_EQ(module->started.size(), 1u);
    EXPECT_EQ(table_.runState.load(), kRunning);
}

// A profile that cannot be copied leaves the stored configuration and the
// table as they were, and the start goes on with them; nothing waits.
TEST_F(LifecycleTest, AProfileThatCannotBeCopiedKeepsTheStoredConfiguration) {
    vdtest::RecordingModule* module = addModule("First");
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        module->addConfigString(table_.records[0].config, "Filter", "main");
        strcpy(table_.records[0].config.configs[1].currentValue, "radio");
    }
    char* text = getConfig(store_);
    ASSERT_NE(text, nullptr);
    std::string stored = text;
    free(text);
    writeFile("/sdcard/Tarvik/config.json", stored);
    setProperty("persist.sys.vd.one_touch", "true");
    setProperty("persist.sys.vd.one_touch_module_time", "6_2");
    const std::string profile = "/sdcard/Tarvik/onetouch/audio_wifi/config.json";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
            {"a folder", [&] { makeDirs(profile); }},
            {"a FIFO",
             [&] {
                 makeDirs("/sdcard/Tarvik/onetouch/audio_wifi");
                 ASSERT_EQ(::mkfifo(hostPath(profile).c_str(), 0666), 0);
             }},
            {"unreadable",
             [&] {
                 writeFile(profile, "{}");
                 host::testing::failCall(host::FileOp::Open, profile, EACCES);
             }},
            {"a link to another document",
             [&] {
                 writeFile("/sdcard/elsewhere.json", "{}");
                 makeDirs("/sdcard/Tarvik/onetouch/audio_wifi");
                 ASSERT_EQ(::symlink(hostPath("/sdcard/elsewhere.json").c_str(),
                                     hostPath(profile).c_str()),
                           0);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::removeTree(hostPath("/sdcard/Tarvik/onetouch"));
        host::testing::clearFaults();
        c.plant();
        table_.runState.reset(kStopped);
        size_t before = vdtest::occurrences(logText(), "E vestrad: OneTouch::File copied failed");
        start(store_);
        EXPECT_EQ(vdtest::occurrences(logText(), "E vestrad: OneTouch::File copied failed"),
                  before + 1);
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), stored);
        ASSERT_FALSE(module->started.empty());
        EXPECT_STREQ(module->started.back().configs[1].currentValue, "radio");
        EXPECT_EQ(table_.runState.load(), kRunning);
    }
}

TEST_F(LifecycleTest, OneTouchModeNeedsTheExactProperty) {
    addModule("First");
    setProperty("persist.sys.vd.one_touch", "True");
    start(store_);
    EXPECT_EQ(logText().find("Zq OneTouch is enabled"), std::string::npos);
    EXPECT_EQ(calls_.lines(), std::vector<std::string>{"First start"});
}

// Counts its checks and lets a test wait for them.
class CountingModule : public vdtest::TestModule {
  public:
    CountingModule() : TestModule("Counting", {{"Count", "int", "1", {}}}) {}
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        TestModule::configVal(config, problems);
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
        return 0;
    }
    bool waitForChecks(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return configVals.load() >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

// The OneTouch profile's precedence belongs to the load of the profile at
// start: a reload that runs meanwhile takes the choice its own file makes.
TEST_F(LifecycleTest, AReloadDuringTheProfileLoadTakesItsOwnFilesChoice) {
    auto* counting = new CountingModule();
    installModules({counting, vdtest::oneTouchModule()});
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("persist.sys.vd.one_touch", "true");
    setProperty("persist.sys.vd.one_touch_module_time", "5_2");
    std::string base = document();
    auto choosing = [&](const char* select) {
        return vdtest::replaced(
                base, "\"Select Module\", \"type\": \"int\", \"value\": \"0\"",
                std::string("\"Select Module\", \"type\": \"int\", \"value\": \"") + select + "\"");
    };
    writeFile("/sdcard/Tarvik/onetouch/audio_scanner/config.json", choosing("3"));
    writeFile("/sdcard/Tarvik/other.json", choosing("7"));

    // The start's first document waits at the peer, after its load merged.
    vdtest::Gate sent;
    peer_.setHandler(vdcode::sendConfig, [&](const vdtest::PeerRequest&) {
        sent.pass();
        return vdtest::PeerReply(vdtest::reply::ok());
    });
    std::thread starting([this] { start(store_); });
    ASSERT_TRUE(sent.waitUntilArrived(std::chrono::seconds(10)));
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "5");  // the profile's precedence

    std::thread reloading([this] { loadConfigFile(store_, "/sdcard/Tarvik/other.json"); });
    // The reload has merged once the modules checked its values.
    ASSERT_TRUE(counting->waitForChecks(2));
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "7");
    sent.release();
    starting.join();
    reloading.join();
    EXPECT_EQ(table_.runState.load(), kRunning);
}

}  // namespace
