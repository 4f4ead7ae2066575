/*
 * Drives the command handler against a fake service peer and checks the log, the requests the peer
 * received, the calls modules recorded and the pauses taken. Most tests queue poll replies through
 * serve(), which runs the handler on the test's own thread until the last reply has been carried
 * out. The stop flag is shared by the whole process, so serve() clears it before polling and the
 * peer sets it again with the final reply. Sleeps go through a hook that records them, which lets
 * the retry pacing be compared exactly.
 */
#include "daemon/command_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/stop_flag.h"
#include "daemon/version.h"
#include "host/clock.h"
#include "modules/builtin_modules.h"
#include "modules/module_table.h"
#include "modules/run_state.h"
#include "service/transaction_codes.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"

namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// What the poll answers: a command text, or an exception reply.
struct Poll {
    std::string text;
    // When set, `text` is not used: the handler reads an exception reply as "Error".
    bool exception = false;
    // The service goes away right after answering.
    bool thenGone = false;
};

// Adds the fake peer, the pause recorder and the handler to the module table fixture, whose store
// the handler works on.
class CommandHandlerTest : public vdtest::ModuleTableTest {
  protected:
    void SetUp() override {
        ModuleTableTest::SetUp();
        ASSERT_TRUE(peer_.start());
        // Each pause the handler asks for is noted here, so a test can compare both the number and
        // the length of its waits.
        host::testing::setSleepHook([this](nanoseconds pause) { pauses_.push_back(pause); });
    }

    // Answers the polls in order and sets the stop flag with the last one, so
    // vd_service_handler returns once it has carried that one out.
    void serve(const std::vector<Poll>& polls) {
        // The queue is shared with the reply handler, which stays installed in the peer after this
        // function returns. `polls` must not be empty, since each reply takes the front element
        // unchecked.
        auto queue = std::make_shared<std::deque<Poll>>(polls.begin(), polls.end());
        std::string socket = hostPath(vdtest::FakePeer::servicePath());
        peer_.setHandler(vdcode::waitForResponse, [queue, socket](const vdtest::PeerRequest&) {
            Poll poll = queue->front();
            queue->pop_front();
            // Setting the flag before the last reply is sent is early enough: the handler tests it
            // again only after it has dispatched that reply.
            if (queue->empty())
                stopFlag = 1;
            // Nothing listens at the name any more; this connection still
            // carries the answer.
            if (poll.thenGone)
                ::unlink(socket.c_str());
            return vdtest::PeerReply(poll.exception ? vdtest::reply::exception()
                                                    : vdtest::reply::narrow(poll.text));
        });
        // Must precede the call, as a flag left at 1 would make the handler return before its
        // first poll.
        stopFlag = 0;
        handler_.vd_service_handler();
    }
    // For polls that all succeed and leave the service in place.
    void serveTexts(const std::vector<std::string>& texts) {
        std::vector<Poll> polls;
        for (const std::string& text : texts)
            polls.push_back(Poll{text});
        serve(polls);
    }

    vdtest::FakePeer peer_;
    std::vector<nanoseconds> pauses_;
    SystemTimeCheck timeCheck_;
    // Declared after timeCheck_, because members are built in order and the handler keeps a
    // reference to it.
    CommandHandler handler_{store_, timeCheck_};
};

// Spelled exactly as the handler logs it, so the two texts have to change together.
const char kUnknown[] = "E vestrad: Recevied unknown command, ignoring";

// The order of the table matters: "start:" comes first so that "recovery_copy" finds the daemon
// running, and "stop:" comes last so that the final state and module calls are known.
TEST_F(CommandHandlerTest, EveryCommandOfTheTableRunsItsAction) {
    addModule("RecoveryModule");
    const std::vector<std::pair<std::string, std::string>> table = {
            {"start:", "Executing start command"},
            {"config_get:", "Executing config_get command"},
            {"config_set:", "Executing config_set command"},
            {"fresh_connect", "Executing fresh_connect command"},
            {"recovery_copy", "Executing Copy Recovery Logs command"},
            {"refresh_config", "Executing refresh_config command"},
            {"refresh_time", "Executing refresh_time command"},
            {"refresh_state", "Executing refresh_state command"},
            {"reset_to_default", "reset to default command"},
            {"delete_logs", "delete logs command"},
            {"stop:", "Executing stop command"},
    };
    std::vector<std::string> texts;
    std::vector<std::string> expected;
    for (const auto& command : table) {
        texts.push_back(command.first);
        // Each command contributes its poll line and then its action line. Matching them all in
        // order shows that one command is dispatched before the next poll is read.
        expected.push_back("D vestrad: message is: " + command.first + "\n");
        expected.push_back("D vestrad: " + command.second + "\n");
    }
    serveTexts(texts);

    std::string log = logText();
    EXPECT_TRUE(vdtest::appearInOrder(log, expected));
    EXPECT_EQ(log.find(kUnknown), std::string::npos);
    EXPECT_EQ(handler_.lastCommand(), "stop:");
    EXPECT_TRUE(pauses_.empty());
    // The actions that talk to the service or the modules did so.
    EXPECT_EQ(peer_.count(vdcode::receiveConfig), 1u);
    EXPECT_EQ(peer_.count(vdcode::getState), 1u);
    // "fresh_connect" alone accounts for two: the daemon's own version and that of the one module
    // in the table.
    EXPECT_GE(peer_.count(vdcode::sendVersion), 2u);
    // Started by "start:" first, stopped by "stop:" last (the configuration
    // commands in between may restart it).
    std::vector<std::string> calls = calls_.lines();
    // One start comes from "start:", another from "recovery_copy", and "stop:" adds prestop and
    // stop, which makes four. The check also guards the end() - 2 below.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "RecoveryModule start");
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"RecoveryModule prestop", "RecoveryModule stop"}));
    EXPECT_EQ(table_.runState.load(), kStopped);
}

// Commands are compared as whole texts, so a change of case, a missing or extra colon, stray white
// space or two commands run together must not match.
TEST_F(CommandHandlerTest, NearMissesAreUnknownCommands) {
    addModule("RecoveryModule");
    const std::vector<std::string> texts = {
            "Start:",
            "start",
            "start: ",
            " start:",
            "stop",
            "STOP:",
            "config_get",
            "config_set",
            "Config_set:",
            "fresh_connect ",
            "fresh_connect:",
            "Fresh_connect",
            "recovery_copy\n",
            "refresh-config",
            "Refresh_time",
            "refresh_state ",
            "reset_to_default:",
            "delete_logs ",
            "delete_log",
            "start:stop:",
    };
    serveTexts(texts);
    std::string log = logText();
    EXPECT_EQ(vdtest::occurrences(log, kUnknown), texts.size());
    EXPECT_EQ(log.find("D vestrad: Executing"), std::string::npos);
    // Catches the reset and delete lines, which do not begin with "Executing". The unknown-command
    // message has a comma after "command", so it does not match.
    EXPECT_EQ(log.find(" command\n"), std::string::npos);
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_TRUE(vdtest::reportedStates(peer_).empty());
    EXPECT_EQ(peer_.count(vdcode::receiveConfig), 0u);
    EXPECT_EQ(handler_.lastCommand(), "start:stop:");
    // An unknown text is still a successful poll: only an empty text or "Error" counts towards the
    // pacing.
    EXPECT_TRUE(pauses_.empty());
}

// The failure count runs 1, 2, 3, drops to 0 at "start:", then runs 1, 2, 3 again. Counts 2 and 3
// each cause a pause, giving two pauses per run and four in all.
TEST_F(CommandHandlerTest, FailedPollsAreUnknownCommandsAndRepeatedOnesArePaced) {
    serve({Poll{"", true}, Poll{"", true}, Poll{"", true}, Poll{"start:"}, Poll{"", true}, Poll{""},
           Poll{""}});
    std::string log = logText();
    EXPECT_EQ(vdtest::occurrences(log, kUnknown), 6u);
    // Only the four exception replies read as "Error". The two empty replies are logged with no
    // text but still count among the six unknown commands.
    EXPECT_EQ(vdtest::occurrences(log, "D vestrad: message is: Error\n"), 4u);
    // The first failure of a run is retried at once; each further one waits a
    // second. A good command ends the run.
    EXPECT_EQ(pauses_, std::vector<nanoseconds>(4, seconds(1)));
    EXPECT_EQ(table_.runState.load(), kRunning);
    EXPECT_EQ(handler_.lastCommand(), "");
}

TEST_F(CommandHandlerTest, AnUnreachableServiceIsTriedAgainEverySecond) {
    peer_.stop();
    int rounds = 0;
    // Replaces the hook from SetUp, so it has to record the pauses itself. No poll can succeed
    // here to set the stop flag, so the third pause does it; the handler tests the flag after each
    // round and so sleeps exactly three times.
    host::testing::setSleepHook([&](nanoseconds pause) {
        pauses_.push_back(pause);
        if (++rounds == 3)
            stopFlag = 1;
    });
    handler_.messageHandler();
    EXPECT_EQ(pauses_, std::vector<nanoseconds>(3, seconds(1)));
    // The absence is told once; the later attempts of the minute only count.
    EXPECT_TRUE(vdtest::appearInOrder(logText(),
                                      {"E vestrad: Failed to obtain a handle on vd_service\n",
                                       "E vestrad: Waited trying to connect to service again\n"}));
    EXPECT_EQ(vdtest::occurrences(logText(), "Failed to obtain a handle on vd_service"), 1u);
    EXPECT_EQ(vdtest::occurrences(logText(), "Waited trying to connect to service again"), 1u);
}

// Both entry points are called because each tests the flag for itself before it looks up the
// service.
TEST_F(CommandHandlerTest, ASetStopFlagEndsTheThreadBeforeAnyPoll) {
    stopFlag = 1;
    handler_.messageHandler();
    handler_.vd_service_handler();
    EXPECT_EQ(peer_.count(vdcode::waitForResponse), 0u);
}

TEST_F(CommandHandlerTest, FreshConnectSendsTheVersionsInTableOrderThenTheState) {
    VestradModule settings(service_);
    OneTouchModule oneTouch;
    vdtest::RecordingModule logcat("LogcatModule", &calls_, "13.0.7.1");
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        table_.records.push_back(vdtest::makeRecord(&settings));
        table_.records.push_back(vdtest::makeRecord(&logcat));
        // This module is disabled but its version is still expected: sendInfo goes through all the
        // records without looking at the enable entry.
        table_.records.push_back(vdtest::makeRecord(&oneTouch, "false"));
    }
    // Puts the table in the running state without starting a module, which is why no module calls
    // are expected at the end.
    table_.runState.reset(kRunning);
    serveTexts({"fresh_connect"});

    std::vector<std::pair<std::string, std::string>> versions;
    bool stateAfterVersions = false;
    for (const vdtest::PeerRequest& request : peer_.requests()) {
        vdtest::RequestReader reader(request);
        if (request.code == vdcode::sendVersion) {
            // The name is read in its own statement because the reader moves forward through the
            // request, and two reads among the arguments of one call could run in either order.
            std::string name = reader.charArray();
            versions.emplace_back(name, reader.charArray());
            EXPECT_TRUE(reader.ok());
            // Any later version clears the flag again, so it ends up true only if the state
            // followed all four versions.
            stateAfterVersions = false;
        } else if (request.code == vdcode::sendState) {
            EXPECT_EQ(reader.int32(), kRunning);
            stateAfterVersions = versions.size() == 4;
        }
    }
    // The daemon's own version is the project's (project(VERSION)), on the
    // base version its plug-ins are built for.
    EXPECT_EQ(std::string(vd::kDaemonVersion).rfind("13.0.", 0), 0u) << vd::kDaemonVersion;
    EXPECT_EQ(versions,
              (std::vector<std::pair<std::string, std::string>>{{"vestrad", vd::kDaemonVersion},
                                                                {"Tarvik Settings", "13.0.0.0"},
                                                                {"LogcatModule", "13.0.7.1"},
                                                                {"OneTouchModule", "13.0.1.0"}}));
    EXPECT_TRUE(stateAfterVersions);
    EXPECT_EQ(vdtest::reportedStates(peer_), std::vector<int>{kRunning});
    EXPECT_EQ(table_.runState.load(), kRunning);
    EXPECT_TRUE(vdtest::appearInOrder(logText(),
                                      {"D vestrad: sendInfo:BEGIN", "D vestrad: sendInfo:END"}));
    EXPECT_TRUE(calls_.lines().empty());
}

// The reply still arrives over the open connection, but the lookup inside sendInfo then finds no
// service. The state is announced even so, which is why the updateState line is expected between
// BEGIN and END.
TEST_F(CommandHandlerTest, FreshConnectWithTheServiceGoneSendsNothing) {
    addModule("LogcatModule");
    serve({Poll{"fresh_connect", false, true}});
    EXPECT_EQ(peer_.count(vdcode::sendVersion), 0u);
    EXPECT_EQ(peer_.count(vdcode::sendState), 0u);
    // No handle for the versions, none for the state: the absence is told
    // once.
    std::string log = logText();
    EXPECT_TRUE(vdtest::appearInOrder(
            log, {"D vestrad: sendInfo:BEGIN", "E vestrad: Failed to obtain a handle on vd_service",
                  "D vestrad: updateState :BEGIN", "D vestrad: sendInfo:END"}));
    EXPECT_EQ(vdtest::occurrences(log, "E vestrad: Failed to obtain a handle on vd_service"), 1u);
}

// The run state is tested after the BEGIN line and before the records are searched, so a stopped
// daemon logs the first but never names a module.
TEST_F(CommandHandlerTest, RecoveryCopyWhileStoppedDoesNothing) {
    addModule("RecoveryModule");
    serveTexts({"recovery_copy"});
    EXPECT_TRUE(calls_.lines().empty());
    std::string log = logText();
    EXPECT_NE(log.find("D vestrad: copyRecoveryLogs():BEGIN"), std::string::npos);
    EXPECT_EQ(log.find("copyRecoveryLogs():module is"), std::string::npos);
    EXPECT_TRUE(vdtest::reportedStates(peer_).empty());
}

// Of the four records three bear the recovery name: one enabled, one disabled and one with no
// enable entry. All three are logged as found, but only the enabled one is started.
TEST_F(CommandHandlerTest, RecoveryCopyWhileRunningStartsTheEnabledRecoveryModuleAgain) {
    addModule("LogcatModule");
    vdtest::RecordingModule* recovery = addModule("RecoveryModule");
    addModule("RecoveryModule", "false");
    addModuleWithoutEnableEntry("RecoveryModule");
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        // Index 1 is the enabled recovery module, after LogcatModule at 0. The added entry follows
        // the enable entry, so it shows up as configs[1] in the configuration the module was
        // started with.
        recovery->addConfigString(table_.records[1].config, "Path", "/cache/recovery/");
    }
    table_.runState.reset(kRunning);
    serveTexts({"recovery_copy"});
    EXPECT_EQ(calls_.lines(), std::vector<std::string>{"RecoveryModule start"});
    ASSERT_EQ(recovery->started.size(), 1u);
    ASSERT_EQ(recovery->started[0].configs.size(), 2u);
    EXPECT_STREQ(recovery->started[0].configs[1].currentValue, "/cache/recovery/");
    std::string log = logText();
    EXPECT_EQ(vdtest::occurrences(log, "D vestrad: copyRecoveryLogs():module is RecoveryModule\n"),
              3u);
    EXPECT_EQ(vdtest::occurrences(
                      log, "D vestrad: copyRecoveryLogs()- MODULE_CONFIG_ENABLE enable#1: 1\n"),
              1u);
    // Starting the module again is not a change of the daemon's state, so nothing is reported to
    // the service.
    EXPECT_EQ(table_.runState.load(), kRunning);
    EXPECT_TRUE(vdtest::reportedStates(peer_).empty());
}

TEST_F(CommandHandlerTest, DeleteLogsWithTheServiceGoneDeletesWithTypeZeroAndReportsNothing) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "34");
    // Type 2 would keep the logs; the daemon never gets to ask.
    peer_.setDeleteLogsParam(2);
    writeFile("/sdcard/Tarvik/config.json", "{}");
    writeFile("/sdcard/Tarvik/ZqInfo.txt", "info");
    writeFile("/sdcard/Tarvik/Backup_1.zip", "backup");
    writeFile("/sdcard/Tarvik/logs/main.txt", "log");
    // The service name disappears along with the poll's reply, so the deletion can neither fetch a
    // type nor report a status.
    serve({Poll{"delete_logs", false, true}});

    // Type 0: logs and backups go, the configuration and the info file stay.
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "{}");
    EXPECT_EQ(readFile("/sdcard/Tarvik/ZqInfo.txt"), "info");
    EXPECT_FALSE(exists("/sdcard/Tarvik/Backup_1.zip"));
    EXPECT_FALSE(exists("/sdcard/Tarvik/logs"));
    EXPECT_EQ(peer_.count(vdcode::getDeleteLogsParam), 0u);
    EXPECT_EQ(peer_.count(vdcode::updateDeleteLogsStatus), 0u);
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"D vestrad: delete logs command\n", "D vestrad: deleteLogs::start\n",
                        "E vestrad: Failed to obtain a handle on vd_service\n",
                        "E vestrad: Failed to obtain a handle on vd_service\n",
                        "D vestrad: deleteLogs::finish\n"}));
}

// With the service present its type 2 is used: the backup goes and the logs stay, unlike the type
// 0 case, where both go.
TEST_F(CommandHandlerTest, DeleteLogsTakesTheTypeFromTheServiceAndReportsTheStatus) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "34");
    peer_.setDeleteLogsParam(2);
    writeFile("/sdcard/Tarvik/Backup_1.zip", "backup");
    writeFile("/sdcard/Tarvik/logs/main.txt", "log");
    serveTexts({"delete_logs"});
    EXPECT_FALSE(exists("/sdcard/Tarvik/Backup_1.zip"));
    EXPECT_EQ(readFile("/sdcard/Tarvik/logs/main.txt"), "log");
    ASSERT_EQ(peer_.count(vdcode::updateDeleteLogsStatus), 1u);
    vdtest::RequestReader reader(peer_.lastRequest(vdcode::updateDeleteLogsStatus));
    // The status sent back after this deletion is 0.
    EXPECT_EQ(reader.int32(), 0);
}

TEST_F(CommandHandlerTest, ConfigSetFetchesTheDocumentAfterThePoll) {
    peer_.setConfig("{\"Tarvik Settings\":{}}");
    serveTexts({"config_set:"});
    std::vector<uint32_t> codes;
    for (const vdtest::PeerRequest& request : peer_.requests())
        codes.push_back(request.code);
    // Guards the two index accesses. Only the first two requests are pinned down, as applying the
    // document may lead to more.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(codes[0], vdcode::waitForResponse);
    EXPECT_EQ(codes[1], vdcode::receiveConfig);
}

}  // namespace
