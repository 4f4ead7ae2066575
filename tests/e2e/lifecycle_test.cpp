// The daemon as a process driven by the controlling service: start, stop,
// the persisted state, and a reboot that starts logging again by itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "service/transaction_codes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"

namespace {

// Sends the daemon commands through the fake service and checks the traces they leave: states
// reported to the peer, calls recorded by the fixture plug-ins, the autostart property and the
// running-state file. The peer's requests and the call log grow during a test, so later checks
// look at the tail, compare counts or clear both first. The autostart tests reuse the same set-up
// and vary only what is recorded before the boot.
constexpr char kStateFile[] = "/enterprise/tarvik/isZqRunning.txt";

class LifecycleE2eTest : public vdtest::DaemonE2eTest {
  protected:
    // Leaves boot() to the tests, so that a test can still write a property or the state file that
    // the daemon reads when it starts.
    void SetUp() override {
        DaemonE2eTest::SetUp();
        // The product version the file is written with: the start-up refresh
        // (watchConfig after an autostart) then finds nothing changed and
        // restarts no module.
        peer_.setTarvikVersion("13.0.13.0");
        vdtest::installPlugin(root_, "lib_vd_logcat.so");
        vdtest::installPlugin(root_, "lib_vd_recovery.so");
        setProperty("persist.sys.vd.debug_log", "true");
    }

    // The states reported after the first `from` ones: from 2 of {2, 1, 2, 0} gives {2, 0}. The
    // clamp makes a `from` past the end yield an empty list and not an invalid iterator.
    std::vector<int> statesSince(size_t from) {
        std::vector<int> states = vdtest::reportedStates(peer_);
        return std::vector<int>(states.begin() + std::min(from, states.size()), states.end());
    }
    std::vector<std::string> callsOf(const std::string& operation) {
        return vdtest::modulesCalled(root_, operation);
    }
};

TEST_F(LifecycleE2eTest, StartStopAndARebootThatStartsAgain) {
    boot();
    EXPECT_TRUE(callsOf("start").empty());
    EXPECT_TRUE(vdtest::reportedStates(peer_).empty());

    command("start:");
    // State 2 is reported while the change is under way, then 1 for running or 0 for stopped.
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1}));
    EXPECT_EQ(callsOf("start"), (std::vector<std::string>{"LogcatModule", "RecoveryModule"}));
    EXPECT_EQ(property("persist.sys.vd.autostart"), "true");
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");

    command("stop:");
    EXPECT_EQ(statesSince(2), (std::vector<int>{2, 0}));
    std::vector<std::string> calls = vdtest::fixtureCalls(root_);
    auto firstStop = std::find(calls.begin(), calls.end(), "LogcatModule stop");
    auto lastPrestop = std::find(calls.begin(), calls.end(), "RecoveryModule prestop");
    ASSERT_NE(firstStop, calls.end());
    ASSERT_NE(lastPrestop, calls.end());
    // The last module's prestop comes before the first module's stop: stopping makes one pass of
    // prestop over the modules and then one of stop. Both iterators point into the same vector, so
    // comparing them compares positions.
    EXPECT_LT(lastPrestop, firstStop);
    EXPECT_EQ(property("persist.sys.vd.autostart"), "false");
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");

    command("start:");
    // Two pairs, of the start and the stop, came before, hence 4.
    EXPECT_EQ(statesSince(4), (std::vector<int>{2, 1}));

    // Power is cut while logging runs; the next boot resumes it.
    daemon_->kill(SIGKILL);
    // The dead daemon's poll must not take the next command.
    peer_.dropConnections();
    // Requests and calls are emptied so that the checks below see only the second boot. The
    // property and the state file stay, as they are what makes logging resume.
    peer_.clearRequests();
    writeFile("/data/fixture_calls.log", "");
    // The log is not emptied; this length marks where the second boot's part begins.
    size_t logBefore = logText().size();
    boot();
    std::vector<int> states = vdtest::reportedStates(peer_);
    ASSERT_FALSE(states.empty());
    // Only the last state is fixed, and a 2 must occur somewhere, so the number of reports during
    // a boot is left open.
    EXPECT_EQ(states.back(), 1);
    EXPECT_NE(std::find(states.begin(), states.end(), 2), states.end());
    EXPECT_EQ(callsOf("start"), (std::vector<std::string>{"LogcatModule", "RecoveryModule"}));
    EXPECT_TRUE(
            vdtest::appearInOrder(logText().substr(logBefore),
                                  {"I vestrad: start tarvik as enterprise partition value is true",
                                   "I vestrad: Enterprise parition::isZqRunning == 0"}));

    // The rebooted daemon still obeys.
    command("stop:");
    states = vdtest::reportedStates(peer_);
    // Only the last two count, because the reports of the boot precede them.
    EXPECT_EQ(std::vector<int>(states.end() - 2, states.end()), (std::vector<int>{2, 0}));
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");
}

TEST_F(LifecycleE2eTest, EveryCommandReachesItsAction) {
    boot();
    command("start:");
    size_t states = vdtest::reportedStates(peer_).size();

    command("fresh_connect");
    // The daemon's pair, then one per module: settings, two plug-ins, OneTouch.
    EXPECT_EQ(peer_.count(vdcode::sendVersion), 5u);
    // Connecting anew repeats the current state once; a restart would have added a 2 as well.
    EXPECT_EQ(vdtest::reportedStates(peer_).size(), states + 1);
    EXPECT_EQ(vdtest::reportedStates(peer_).back(), 1);

    // Counted as a difference, so documents sent by earlier steps do not matter.
    size_t sent = peer_.count(vdcode::sendConfig);
    command("config_get:");
    EXPECT_EQ(peer_.count(vdcode::sendConfig), sent + 1);

    command("config_set:");
    EXPECT_EQ(peer_.count(vdcode::receiveConfig), 1u);

    command("recovery_copy");
    std::vector<std::string> starts = callsOf("start");
    // Only the recovery module is started again. Comparing it with the logcat module keeps the
    // check independent of restarts that both went through.
    EXPECT_EQ(std::count(starts.begin(), starts.end(), "RecoveryModule"),
              std::count(starts.begin(), starts.end(), "LogcatModule") + 1);

    command("refresh_state");
    EXPECT_EQ(peer_.count(vdcode::getState), 2u);  // at start-up and now

    command("delete_logs");
    EXPECT_EQ(peer_.count(vdcode::getDeleteLogsParam), 1u);
    EXPECT_EQ(peer_.count(vdcode::updateDeleteLogsStatus), 1u);

    // These three have no check of their own here; the stop after them shows that the daemon still
    // obeys.
    command("refresh_time");
    command("refresh_config");
    command("reset_to_default");
    command("stop:");
    EXPECT_EQ(vdtest::reportedStates(peer_).back(), 0);

    // Command names are case-sensitive, so "Start:" starts nothing and the state stays 0. Exactly
    // one complaint in the log also means that each command before it was recognised.
    command("Start:");
    EXPECT_EQ(vdtest::reportedStates(peer_).back(), 0);
    std::string log = daemon_->log();
    EXPECT_EQ(vdtest::occurrences(log, "E vestrad: Recevied unknown command, ignoring"), 1u);
    EXPECT_TRUE(daemon_->running());
}

// One combination of the two records that can make a boot start logging, and whether it must.
struct AutostartCase {
    const char* name;
    const char* property;  // null: unset
    const char* file;      // null: no running-state file
    bool starts;
};

// GoogleTest finds this through the type's namespace and prints the case's name in place of its
// raw bytes.
void PrintTo(const AutostartCase& test, std::ostream* out) {
    *out << test.name;
}

// The base is already a fixture, so only the parameter interface is added, which provides
// GetParam().
class AutostartE2eTest : public LifecycleE2eTest,
                         public ::testing::WithParamInterface<AutostartCase> {};

TEST_P(AutostartE2eTest, BootStartsLoggingOnlyWhenAsked) {
    const AutostartCase& test = GetParam();
    if (test.property != nullptr)
        setProperty("persist.sys.vd.autostart", test.property);
    if (test.file != nullptr)
        writeFile(kStateFile, test.file);
    boot();
    std::vector<int> states = vdtest::reportedStates(peer_);
    if (test.starts) {
        ASSERT_FALSE(states.empty()) << daemon_->log();
        EXPECT_EQ(states.back(), 1);
        EXPECT_EQ(callsOf("start"), (std::vector<std::string>{"LogcatModule", "RecoveryModule"}));
        // Starting brings both records into line: a property that was "false" becomes "true", and
        // "isTarvikRunning : true" is rewritten without blanks.
        EXPECT_EQ(property("persist.sys.vd.autostart"), "true");
        EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");
    } else {
        EXPECT_TRUE(states.empty()) << daemon_->log();
        EXPECT_TRUE(callsOf("start").empty());
        // Also catches a start that began but reported no state and called no module.
        EXPECT_EQ(daemon_->log().find("start():BEGIN"), std::string::npos);
    }
}

// Either record is enough. The property must be exactly "true", so "True" and "true " do not
// count, while the file may have blanks around the colon or lack its line feed, and it starts
// logging even when the property says "false". The names become part of the test names, so they
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
        Boot, AutostartE2eTest,
        ::testing::Values(
                AutostartCase{"PropertyTrue", "true", nullptr, true},
                AutostartCase{"PropertyCapitalised", "True", nullptr, false},
                AutostartCase{"PropertyTrailingBlank", "true ", nullptr, false},
                AutostartCase{"NothingRecorded", nullptr, nullptr, false},
                AutostartCase{"FileWithSpaces", "false", "isTarvikRunning : true\n", true},
                AutostartCase{"FileSaysFalse", "false", "isTarvikRunning:false\n", false},
                AutostartCase{"FileWithoutLineFeed", nullptr, "isTarvikRunning:true", true}),
        [](const ::testing::TestParamInfo<AutostartCase>& info) { return info.param.name; });

}  // namespace
