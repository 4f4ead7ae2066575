// A controlling service that stops answering in the middle of a reply holds
// up only the thread that called it: the watchers and the logcat monitor go
// on with their work meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "service/transaction_codes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/fake_peer.h"
#include "tests/support/gate.h"
#include "tests/support/inotify_probe.h"
#include "tests/support/module_table_fixture.h"

namespace {

constexpr char kConfigFile[] = "/sdcard/Tarvik/config.json";
constexpr uint32_t kInternalWatch = 0x608;

class HungServiceE2eTest : public vdtest::DaemonE2eTest {
  protected:
    void SetUp() override {
        DaemonE2eTest::SetUp();
        vdtest::installPlugin(root_, "lib_vd_logcat.so");
        vdtest::installPlugin(root_, "lib_vd_btsnoop.so");
        setProperty("persist.sys.vd.debug_log", "true");
    }
    void TearDown() override {
        // The peer waits for its handlers when it stops.
        hang_.release();
        DaemonE2eTest::TearDown();
    }

    size_t logcatStarts() {
        std::vector<std::string> starts = vdtest::modulesCalled(root_, "start");
        return static_cast<size_t>(std::count(starts.begin(), starts.end(), "LogcatModule"));
    }

    vdtest::Gate hang_;
};

TEST_F(HungServiceE2eTest, WatchersAndTheLogcatMonitorGoOnWhileAReplyHangs) {
    boot();
    command("start:");
    ASSERT_EQ(logcatStarts(), 1u);
    ASSERT_TRUE(vdtest::eventually([&] {
        return vdtest::isWatched(hostPath(kConfigFile), kInternalWatch, daemon_->pid());
    })) << daemon_->log();

    // The service takes the request to stop the snoop log and never answers:
    // a configuration that switches the snoop module off leaves the command
    // thread waiting inside the configuration change.
    peer_.setHandler(vdcode::stopBTSnoop, [this](const vdtest::PeerRequest&) {
        hang_.pass();
        return vdtest::PeerReply(vdtest::reply::ok());
    });
    std::string document = lastSentDocument();
    size_t snoop = document.find("\"BTSnoopLogModule\"");
    ASSERT_NE(snoop, std::string::npos) << document;
    size_t enabled = document.find("\"value\": \"true\"", snoop);
    ASSERT_NE(enabled, std::string::npos) << document;
    document.replace(enabled, 15, "\"value\": \"false\"");
    peer_.setConfig(document);
    peer_.queueCommand("config_set:");
    hang_.waitUntilArrived();

    // The internal watcher still brings a deleted file back and reports it.
    size_t sent = peer_.count(vdcode::sendConfig);
    ASSERT_EQ(::unlink(hostPath(kConfigFile).c_str()), 0);
    EXPECT_TRUE(peer_.waitForRequest(vdcode::sendConfig, sent + 1)) << daemon_->log();
    EXPECT_TRUE(vdtest::eventually([&] { return !readFile(kConfigFile).empty(); }))
            << daemon_->log();

    // The logcat monitor still restarts a capture whose stream ended.
    vdtest::writeFixtureScript(root_, "LogcatModule logcatEOFStatus 1\n");
    EXPECT_TRUE(vdtest::eventually([&] { return logcatStarts() >= 2; })) << daemon_->log();

    // The command thread is still held, and carries on once the reply comes.
    EXPECT_EQ(peer_.count(vdcode::receiveConfig), 1u);
    size_t polls = peer_.count(vdcode::waitForResponse);
    hang_.release();
    EXPECT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, polls + 1)) << daemon_->log();
    EXPECT_TRUE(daemon_->running());
}

// The daemon's own settings module asks the service three things when a
// configuration is loaded; a service that hangs in any of them holds up that
// load alone, never the lifecycle of the modules.
class HungSettingsServiceE2eTest : public HungServiceE2eTest,
                                   public ::testing::WithParamInterface<uint32_t> {
  protected:
    // Outlives the test body: the peer's handlers may run until tear-down.
    std::atomic<bool> armed_{false};
};

TEST_P(HungSettingsServiceE2eTest, StopCompletesWhileALoadWaitsForTheService) {
    boot();
    command("start:");
    ASSERT_TRUE(vdtest::eventually([&] {
        return vdtest::isWatched(hostPath(kConfigFile), kInternalWatch, daemon_->pid());
    })) << daemon_->log();

    // One call hangs: the first of its kind once the product version was
    // asked, so that the secure-mode question is the settings module's.
    const uint32_t code = GetParam();
    armed_ = code != vdcode::isOrgOwnedDevice;
    peer_.setHandler(vdcode::getTarvikVersion, [this, code](const vdtest::PeerRequest&) {
        if (code == vdcode::getTarvikVersion && armed_.exchange(false))
            hang_.pass();
        armed_ = true;
        return vdtest::PeerReply(vdtest::reply::statusNarrow("13.0.13.0"));
    });
    if (code != vdcode::getTarvikVersion) {
        peer_.setHandler(code, [&, code](const vdtest::PeerRequest&) {
            if (armed_.exchange(false))
                hang_.pass();
            return vdtest::PeerReply(code == vdcode::isOrgOwnedDevice
                                             ? vdtest::reply::statusNarrow("false")
                                             : vdtest::reply::ok());
        });
    }
    // The internal watcher reloads a deleted file and has the modules check
    // it.
    ASSERT_EQ(::unlink(hostPath(kConfigFile).c_str()), 0);
    ASSERT_TRUE(hang_.waitUntilArrived(std::chrono::seconds(20))) << daemon_->log();

    size_t states = vdtest::reportedStates(peer_).size();
    command("stop:");
    std::vector<int> reported = vdtest::reportedStates(peer_);
    EXPECT_EQ(
            std::vector<int>(reported.begin() + std::min(states, reported.size()), reported.end()),
            (std::vector<int>{2, 0}))
            << daemon_->log();
    std::vector<std::string> stops = vdtest::modulesCalled(root_, "stop");
    EXPECT_EQ(std::count(stops.begin(), stops.end(), "LogcatModule"), 1) << daemon_->log();
}

INSTANTIATE_TEST_SUITE_P(EachQuestion, HungSettingsServiceE2eTest,
                         ::testing::Values(vdcode::enableNotification, vdcode::getTarvikVersion,
                                           vdcode::isOrgOwnedDevice),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             switch (info.param) {
                                 case vdcode::enableNotification:
                                     return std::string("enableNotification");
                                 case vdcode::getTarvikVersion:
                                     return std::string("getTarvikVersion");
                                 default:
                                     return std::string("isOrgOwnedDevice");
                             }
                         });

}  // namespace
