// A controlling service that stops answering in the middle of a reply holds
// up only the thread that called it: the watchers and the logcat monitor go
// on with their work meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/transaction_codes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/fake_peer.h"
#include "tests/support/gate.h"
#include "tests/support/inotify_probe.h"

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

}  // namespace
