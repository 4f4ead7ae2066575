#include "daemon/startup.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/never_freed.h"
#include "host/files.h"
#include "modules/module_table.h"
#include "modules/run_state.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/log_order.h"

namespace {

// What the injected steps saw, shared by the worker threads.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    bool releaseDeployment = false;
    int deploymentsRunning = 0;
    // Given back by the injected readWriteZqState; -1 means no record of running, 0 means running.
    int readWriteResult = -1;

    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
        changed.notify_all();
    }
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Gives up after ten seconds and returns false, so a line that never comes fails the test
    // instead of hanging it.
    bool waitFor(const std::string& line) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
    // An absent line gives the size of the list, so a check that it comes before another line
    // fails.
    size_t position(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    }
};
// Never destroyed: the deployment thread is let go and may outlive the test.
Events& gEvents = *new Events;

// The workers that start-up joins before it begins the second batch.
bool isOneShot(int slot) {
    return slot == static_cast<int>(Worker::SystemTimeCheker) ||
           slot == static_cast<int>(Worker::SyncServiceState) ||
           slot == static_cast<int>(Worker::WatchConfig);
}

template <int slot>
void worker(Daemon& daemon) {
    std::string name = "T" + std::to_string(slot + 1);
    gEvents.add(name + " begin");
    if (slot == static_cast<int>(Worker::SystemTimeCheker)) {
        vd::LockGuard<vd::Mutex> lock(daemon.modules.configMutex);
        gEvents.add("table size " + std::to_string(daemon.modules.records.size()));
    }
    if (isOneShot(slot)) {
        // The second batch must not begin while a one-shot thread runs; give a
        // wrong order the chance to show.
        std::unique_lock<std::mutex> lock(gEvents.mutex);
        gEvents.changed.wait_for(lock, std::chrono::milliseconds(150), [] {
            return std::find(gEvents.lines.begin(), gEvents.lines.end(), "T5 begin") !=
                   gEvents.lines.end();
        });
    }
    if (slot == static_cast<int>(Worker::DeployConfigCopeMode)) {
        std::unique_lock<std::mutex> lock(gEvents.mutex);
        ++gEvents.deploymentsRunning;
        gEvents.changed.wait(lock, [] { return gEvents.releaseDeployment; });
    }
    gEvents.add(name + " end");
    if (slot == static_cast<int>(Worker::DeployConfigCopeMode)) {
        std::lock_guard<std::mutex> lock(gEvents.mutex);
        --gEvents.deploymentsRunning;
        gEvents.changed.notify_all();
    }
}

template <int... slots>
StartupSteps recordingSteps(std::integer_sequence<int, slots...>) {
    StartupSteps steps{};
    WorkerBody bodies[] = {worker<slots>...};
    std::copy(std::begin(bodies), std::end(bodies), steps.workers);
    steps.start = [](ConfigStore&) { gEvents.add("start"); };
    steps.loadConfigFile = [](ConfigStore& store, const char* path, LoadOptions) {
        gEvents.add(std::string("load ") + path + " state " +
                    std::to_string(store.modules.runState.load()));
        return ConfigLoad{0, false};
    };
    steps.readWriteZqState = [](bool write, bool running) {
        gEvents.add("readWriteZqState " + std::to_string(write) + " " + std::to_string(running));
        return gEvents.readWriteResult;
    };
    return steps;
}

StartupSteps recordingSteps() {
    // Produces the numbers 0 to kWorkerCount - 1, which fill the whole workers array.
    return recordingSteps(std::make_integer_sequence<int, kWorkerCount>());
}

class StartupTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        vdtest::installSettingsTool(root_, "5");
        vdtest::installPlugin(root_, "lib_vd_logcat.so");
        std::lock_guard<std::mutex> lock(gEvents.mutex);
        gEvents.lines.clear();
        gEvents.releaseDeployment = false;
        gEvents.readWriteResult = -1;
    }
    // runDaemon on a daemon of its own, which stays for the test's reading.
    int run() {
        // Never destroyed: the deployment thread is let go and may outlive
        // the test.
        daemon_ = new Daemon();
        vd::neverFreed(daemon_);
        daemon_->modules.runState.reset(7);  // shows whether start-up set it
        return runDaemon(*daemon_, recordingSteps());
    }
    Daemon* daemon_ = nullptr;
    void TearDown() override {
        {
            std::lock_guard<std::mutex> lock(gEvents.mutex);
            gEvents.releaseDeployment = true;
        }
        gEvents.changed.notify_all();
        // The deployment threads that were let go end before the next case
        // looks at the events.
        std::unique_lock<std::mutex> lock(gEvents.mutex);
        EXPECT_TRUE(gEvents.changed.wait_for(lock, std::chrono::seconds(10),
                                             [] { return gEvents.deploymentsRunning == 0; }));
        lock.unlock();
        DeviceRootTest::TearDown();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(gEvents.mutex);
        return gEvents.lines;
    }
};

TEST_F(StartupTest, StepsRunInOrder) {
    ASSERT_EQ(run(), 0);

    // The table is complete before the first thread starts.
    EXPECT_TRUE(gEvents.has("table size 3"));
    EXPECT_EQ(vdtest::modulesCalled(root_, "init"), std::vector<std::string>{"LogcatModule"});
    // The state is stopped before the configuration is loaded.
    EXPECT_TRUE(gEvents.has("load /sdcard/Tarvik/config.json state 0"));
    EXPECT_LT(gEvents.position("load /sdcard/Tarvik/config.json state 0"),
              gEvents.position("readWriteZqState 0 0"));
    EXPECT_LT(gEvents.position("readWriteZqState 0 0"), gEvents.position("T4 begin"));
    EXPECT_FALSE(gEvents.has("start"));
    // The second batch begins only after T4, T1 and T2 have ended.
    size_t secondBatch = gEvents.position("T5 begin");
    for (const char* oneShot : {"T1 end", "T2 end", "T4 end"}) {
        SCOPED_TRACE(oneShot);
        EXPECT_LT(gEvents.position(oneShot), secondBatch);
    }
    for (int slot = 1; slot <= kWorkerCount; ++slot)
        EXPECT_TRUE(gEvents.waitFor("T" + std::to_string(slot) + " begin")) << slot;
    EXPECT_EQ(property("persist.sys.vd.zq_bugreport"), "false");
    EXPECT_EQ(daemon_->modules.runState.load(), kStopped);
    EXPECT_NE(logText().find("I vestrad: Enterprise parition::isZqRunning == -1\n"),
              std::string::npos);
}

TEST_F(StartupTest, TheDeploymentThreadIsNotWaitedFor) {
    ASSERT_EQ(run(), 0);
    // Start-up returned while the deployment thread may not even have begun.
    EXPECT_TRUE(gEvents.waitFor("T8 begin"));
    EXPECT_FALSE(gEvents.has("T8 end"));
    for (const char* waited : {"T10 end", "T3 end", "T5 end", "T6 end", "T7 end", "T9 end"})
        EXPECT_TRUE(gEvents.has(waited)) << waited;
}

struct AutostartCase {
    const char* what;
    const char* property;  // null: unset
    int recorded;          // readWriteZqState's result
    bool starts;
    const char* propertyAfter;
};

TEST_F(StartupTest, LoggingStartsOnlyForExactlyTrue) {
    const std::vector<AutostartCase> cases = {
            {"unset", nullptr, -1, false, "unset"},
            {"\"true\"", "true", -1, true, "true"},
            {"another letter case", "True", -1, false, "True"},
            {"a trailing blank", "true ", -1, false, "true "},
            {"\"false\"", "false", -1, false, "false"},
            {"the running-state file records running", "false", 0, true, "true"},
            {"the file records running, property unset", nullptr, 0, true, "true"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        vdtest::removeTree(hostPath("/dev/__properties__"));
        makeDirs("/dev/__properties__");
        if (test.property != nullptr)
            setProperty("persist.sys.vd.autostart", test.property);
        {
            std::lock_guard<std::mutex> lock(gEvents.mutex);
            gEvents.lines.clear();
            gEvents.readWriteResult = test.recorded;
        }
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(gEvents.has("start"), test.starts);
        if (test.starts) {
            EXPECT_LT(gEvents.position("start"), gEvents.position("T4 begin"));
        }
        EXPECT_EQ(property("persist.sys.vd.autostart", "unset"), test.propertyAfter);
    }
}

TEST_F(StartupTest, AnUnopenablePluginFolderEndsStartUpBeforeAnyThread) {
    setProperty("persist.sys.vd.debug_log", "true");
    host::testing::failCall(host::FileOp::Opendir, "/system/lib64/", EACCES);
    EXPECT_EQ(run(), 1);

    EXPECT_TRUE(lines().empty());  // no thread, no load, no state file
    EXPECT_EQ(daemon_->modules.runState.load(), 7);
    EXPECT_EQ(property("persist.sys.vd.zq_bugreport", "unset"), "unset");
    EXPECT_TRUE(vdtest::fixtureCalls(root_).empty());
    std::string log = logText();
    // The boot wait ran first, then the error; after it the service was never
    // asked (resolving the root asks it for the secure-mode decision before).
    EXPECT_TRUE(vdtest::appearInOrder(
            log, {"D vestrad: vd begin\n", "I vestrad: vestrad::Boot count::result == 5\n",
                  "E vestrad: Error trying to open /system/lib64/\n"}));
    EXPECT_EQ(log.find("Failed to obtain a handle on vd_service",
                       log.find("E vestrad: Error trying to open /system/lib64/")),
              std::string::npos);
}

}  // namespace
