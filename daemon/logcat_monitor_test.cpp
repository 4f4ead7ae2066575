#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/stop_flag.h"
#include "daemon/lifecycle.h"
#include "daemon/logcat_monitor.h"
#include "host/clock.h"
#include "modules/run_state.h"
#include "service/transaction_codes.h"
#include "tests/support/fake_peer.h"
#include "tests/support/gate.h"
#include "tests/support/module_table_fixture.h"

namespace {

class LogcatMonitorTest : public vdtest::ModuleTableTest {
  protected:
    // Runs monitorEOF for `rounds` rounds; `between(n)` runs in the pause
    // after round n (from 1), standing in for the other threads.
    void runRounds(int rounds, std::function<void(int)> between = nullptr) {
        int round = 0;
        host::testing::setSleepHook([&](std::chrono::nanoseconds pause) {
            pauses_.push_back(pause);
            ++round;
            if (between)
                between(round);
            if (round == rounds)
                stopFlag = 1;
        });
        monitorEOF(table_);
        host::testing::setSleepHook(nullptr);
    }
    std::vector<std::chrono::nanoseconds> pauses_;
};

TEST_F(LogcatMonitorTest, AnEndedStreamRestartsTheLogcatModuleWithItsConfiguration) {
    addModuleWithoutEnableEntry("Tarvik Settings");
    vdtest::RecordingModule* logcat = addModule("LogcatModule");
    addModule("Other");
    table_.runState.reset(kRunning);
    logcat->eofStatus = 1;
    runRounds(3, [&](int round) {
        if (round == 1)
            logcat->eofStatus = 0;
    });
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"LogcatModule logcatEOFStatus", "LogcatModule prestop",
                                        "LogcatModule stop", "LogcatModule start",
                                        "LogcatModule logcatEOFStatus",
                                        "LogcatModule logcatEOFStatus"}));
    ASSERT_EQ(logcat->started.size(), 1u);
    EXPECT_STREQ(logcat->started[0].name, "LogcatModule");
    EXPECT_EQ(vdtest::occurrences(logText(),
                                  "I vestrad: vestrad::EOF! detected, starting counter "
                                  "measures to restart Logcat module"),
              1u);
    EXPECT_EQ(pauses_, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(60)));
    // The state is not touched by a restart.
    EXPECT_EQ(table_.runState.load(), kRunning);
}

TEST_F(LogcatMonitorTest, WhileNotRunningTheStatusIsNeverAsked) {
    vdtest::RecordingModule* logcat = addModule("LogcatModule");
    logcat->eofStatus = 1;
    runRounds(4, [&](int round) {
        if (round == 1)
            table_.runState.reset(kTransition);
        if (round == 3)
            table_.runState.reset(kRunning);
    });
    // Only the last round ran while running.
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"LogcatModule logcatEOFStatus", "LogcatModule prestop",
                                        "LogcatModule stop", "LogcatModule start"}));
}

TEST_F(LogcatMonitorTest, WithoutALogcatModuleItOnlySleeps) {
    addModule("Other");
    addModule("logcatmodule");
    vdtest::RecordingModule* other = modules_[0].get();
    other->eofStatus = 1;
    table_.runState.reset(kRunning);
    runRounds(3);
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_EQ(pauses_.size(), 3u);
}

TEST_F(LogcatMonitorTest, TheFirstLogcatRecordWithAnEnableEntryIsWatched) {
    vdtest::RecordingModule* bare = addModuleWithoutEnableEntry("LogcatModule");
    vdtest::RecordingModule* watched = addModule("LogcatModule", "false");
    bare->eofStatus = 1;
    watched->eofStatus = 1;
    table_.runState.reset(kRunning);
    // Disabled at first: its enable entry is read each round until it reads
    // "true".
    runRounds(3, [&](int round) {
        if (round == 2)
            setEnabled(1, "true");
    });
    ASSERT_EQ(watched->started.size(), 1u);
    EXPECT_TRUE(bare->started.empty());
    EXPECT_EQ(calls_.lines().front(), "LogcatModule logcatEOFStatus");
    EXPECT_EQ(calls_.lines().size(), 4u);
}

TEST_F(LogcatMonitorTest, TheEnableEntryIsReadAgainOnlyAfterARestart) {
    vdtest::RecordingModule* logcat = addModule("LogcatModule");
    table_.runState.reset(kRunning);
    runRounds(4, [&](int round) {
        if (round == 1)
            setEnabled(0, "false");  // not read again: the status is still asked
        if (round == 2)
            logcat->eofStatus = 1;  // restart, after which the entry is read
    });
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"LogcatModule logcatEOFStatus",
                                        "LogcatModule logcatEOFStatus",
                                        "LogcatModule logcatEOFStatus", "LogcatModule prestop",
                                        "LogcatModule stop", "LogcatModule start"}));
}

TEST_F(LogcatMonitorTest, ASetStopFlagEndsItAtOnce) {
    addModule("LogcatModule")->eofStatus = 1;
    table_.runState.reset(kRunning);
    stopFlag = 1;
    monitorEOF(table_);
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_NE(logText().find("D vestrad: vestrad::monitorEOF::BEGIN"), std::string::npos);
}

// A logcat module whose status call waits at a gate, then reports an end.
class SlowLogcat : public vdtest::RecordingModule {
  public:
    using RecordingModule::RecordingModule;
    // Recorded before the wait, so the list holds exactly one call while the monitor is held. The
    // monitor keeps the lifecycle lock throughout.
    int logcatEOFStatus() override {
        RecordingModule::logcatEOFStatus();
        gate.pass();
        return 1;
    }
    vdtest::Gate gate;
};

TEST_F(LogcatMonitorTest, AStopDuringARestartLeavesTheModuleStopped) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    SlowLogcat logcat("LogcatModule", &calls_);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(&logcat));
    }
    table_.runState.reset(kRunning);
    host::testing::setSleepHook([](std::chrono::nanoseconds) { stopFlag = 1; });
    std::thread monitor([this] { monitorEOF(table_); });
    logcat.gate.waitUntilArrived();
    // The stop has claimed the transition (reported 2) while the monitor
    // decides to restart.
    std::thread stopper([this] { stop(table_); });
    ASSERT_TRUE(peer.waitForRequest(vdcode::sendState, 1));
    // Give a stop that does not wait for the restart the chance to show.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (calls_.lines().size() == 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    logcat.gate.release();
    stopper.join();
    monitor.join();
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"LogcatModule logcatEOFStatus", "LogcatModule prestop",
                                        "LogcatModule stop", "LogcatModule start",
                                        "LogcatModule prestop", "LogcatModule stop"}));
    EXPECT_EQ(table_.runState.load(), kStopped);
}

}  // namespace
