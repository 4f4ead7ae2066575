// The daemon as a process with the reference logcat plug-in on a device laid
// out by vestrad-device-setup: logging captures the device log into the
// module's folder, a stop ends the capture, the monitor restarts a capture
// whose tool died, and unusable settings reach the service as problems.
#include <gtest/gtest.h>
#include <jansson.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/log.h"
#include "service/transaction_codes.h"
#include "tests/support/child_processes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/process_runner.h"

namespace {

// "LogcatModule" logs into the mode folder itself.
constexpr char kFile[] = "/sdcard/Tarvik/logcat_main.log";

class ReferencePluginE2eTest : public vdtest::DaemonE2eTest {
  protected:
    void SetUp() override {
        DaemonE2eTest::SetUp();
        auto setup = vdtest::runProcess({vdtest::toolPath("vestrad-device-setup"), "--plugins",
                                         vdtest::buildDir() + "/lib/plugins", root_});
        ASSERT_EQ(setup.status, 0) << setup.err;
        boot();
    }

    void logLine(const std::string& text) {
        __android_log_print(ANDROID_LOG_INFO, "e2e", "%s", text.c_str());
    }

    bool fileHas(const std::string& text) {
        return daemon_->waitFor([&] { return readFile(kFile).find(text) != std::string::npos; });
    }

    // The capture's logcat processes, reaped or not.
    std::vector<pid_t> tools() { return vdtest::childrenNamed(daemon_->pid(), "logcat"); }

    // The one running tool other than `other`; -1 when none comes.
    pid_t runningTool(pid_t other = -1) {
        pid_t found = -1;
        daemon_->waitFor([&] {
            std::vector<pid_t> now = tools();
            found = now.size() == 1 && now[0] != other ? now[0] : -1;
            return found > 0;
        });
        return found;
    }
};

TEST_F(ReferencePluginE2eTest, StartCapturesIntoTheModulesFolderAndStopEndsIt) {
    EXPECT_TRUE(tools().empty());
    command("start:");
    logLine("logged while logging runs");
    ASSERT_TRUE(fileHas("I e2e: logged while logging runs\n")) << daemon_->log();
    EXPECT_GT(runningTool(), 0);

    command("stop:");
    // The tool was ended and reaped before the stop was over.
    EXPECT_TRUE(tools().empty());
    EXPECT_TRUE(daemon_->running());
}

TEST_F(ReferencePluginE2eTest, TheMonitorRestartsACaptureWhoseToolDied) {
    command("start:");
    pid_t first = runningTool();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);

    ASSERT_TRUE(daemon_->waitForLog(
            "vestrad::EOF! detected, starting counter measures to restart Logcat module"));
    pid_t second = runningTool(first);
    EXPECT_GT(second, 0);
    logLine("logged after the restart");
    EXPECT_TRUE(fileHas("I e2e: logged after the restart\n"));
}

TEST_F(ReferencePluginE2eTest, AKilledDaemonTakesItsCaptureWithIt) {
    command("start:");
    pid_t tool = runningTool();
    ASSERT_GT(tool, 0);
    daemon_->kill(SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!vdtest::processEnded(tool) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(vdtest::processEnded(tool));
}

TEST_F(ReferencePluginE2eTest, UnusableSettingsAreReportedAndCapturedWithDefaults) {
    command("start:");
    logLine("logged before the change");
    command("config_get:");
    std::string document = lastSentDocument();
    // An option for a filter would clear the device log.
    for (auto change : {std::make_pair(std::string("\"Main log filter\", \"type\": \"string\", "
                                                   "\"value\": \"*:V\""),
                                       std::string("\"Main log filter\", \"type\": \"string\", "
                                                   "\"value\": \"-c\"")),
                        std::make_pair(std::string("\"Main log file count\", \"type\": \"int\", "
                                                   "\"value\": \"2\""),
                                       std::string("\"Main log file count\", \"type\": \"int\", "
                                                   "\"value\": \"0\""))}) {
        size_t at = document.find(change.first);
        ASSERT_NE(at, std::string::npos) << document;
        document.replace(at, change.first.size(), change.second);
    }
    peer_.setConfig(document);
    pid_t before = runningTool();
    command("config_set:");

    ASSERT_EQ(peer_.count(vdcode::sendConfigErrorMessage), 1u);
    std::string report =
            vdtest::RequestReader(peer_.request(vdcode::sendConfigErrorMessage, 0)).charArray();
    json_t* root = json_loads(report.c_str(), 0, nullptr);
    ASSERT_NE(root, nullptr) << report;
    json_t* problems = json_object_get(root, "LogcatModule");
    EXPECT_EQ(json_object_size(root), 1u) << report;
    EXPECT_EQ(json_object_size(problems), 2u) << report;
    EXPECT_TRUE(json_is_string(json_object_get(problems, "Main log filter"))) << report;
    EXPECT_TRUE(json_is_string(json_object_get(problems, "Main log file count"))) << report;
    json_decref(root);

    // Restarted with the changed settings, which it replaced by defaults.
    EXPECT_GT(runningTool(before), 0);
    logLine("logged after the change");
    EXPECT_TRUE(fileHas("I e2e: logged after the change\n"));
    EXPECT_NE(logText().find("logged before the change"), std::string::npos);
}

}  // namespace
