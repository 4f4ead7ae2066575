// A daemon whose controlling service is not there keeps its log readable:
// each thread says once that the service is away and then sums the failed
// attempts up at most once a minute. A bug report asked for meanwhile waits
// for the service instead of running its tool again and again, and is served
// once the service comes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "service/transaction_codes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"

namespace {

constexpr char kRequest[] = "persist.sys.vd.zq_bugreport";
constexpr char kWaited[] = "E vestrad: Waited trying to connect to service again\n";

class NoServiceE2eTest : public vdtest::DaemonE2eTest {
  protected:
    void SetUp() override {
        DaemonE2eTest::SetUp();
        peer_.stop();
        // A bugreportz that counts its runs and makes a report.
        writeFile("/system/bin/bugreportz",
                  "#!/bin/sh\necho run >> '" + hostPath("/data/tool_runs") +
                          "'\nf=/data/user_de/0/com.android.shell/files/bugreports/"
                          "bugreport-dev-1.zip\nmkdir -p \"$VESTRAD_DEVICE_ROOT${f%/*}\"\n"
                          "echo report > \"$VESTRAD_DEVICE_ROOT$f\"\necho \"OK:$f\"\n");
        ASSERT_EQ(::chmod(hostPath("/system/bin/bugreportz").c_str(), 0755), 0);
    }

    size_t count(const std::string& text) { return vdtest::occurrences(daemon_->log(), text); }
    // The log from the start of the n-th (from 1) line holding `text`.
    std::string logFrom(const std::string& text, size_t n) {
        std::string log = daemon_->log();
        size_t at = std::string::npos;
        for (size_t i = 0; i < n; ++i)
            at = log.find(text, at == std::string::npos ? 0 : at + 1);
        return at == std::string::npos ? std::string() : log.substr(log.rfind('\n', at) + 1);
    }
};

TEST_F(NoServiceE2eTest, TheLogStaysCalmAndTheServiceIsFoundWhenItComes) {
    vdtest::DaemonOptions options;
    options.root = root_;
    daemon_ = std::make_unique<vdtest::DaemonProcess>(options);
    ASSERT_TRUE(daemon_->start());
    ASSERT_TRUE(daemon_->waitForLog(kWaited)) << daemon_->log();
    // Start-up has cleared any old request; this one comes while the service
    // is away.
    ASSERT_TRUE(daemon_->waitFor([&] { return property(kRequest) == "false"; }));
    setProperty(kRequest, "true");

    // The command thread tries every second and sums up once a minute (0.6 s
    // on this scale): its fourth line opens the third minute of the absence.
    ASSERT_TRUE(daemon_->waitFor([&] { return count(kWaited) >= 4; }, std::chrono::seconds(30)))
            << daemon_->log();
    std::string window = logFrom(kWaited, 2);
    window = window.substr(0, window.find(logFrom(kWaited, 4)));
    size_t lines = vdtest::occurrences(window, "\n");
    // Two minutes: per minute a summary and a "Waited" line of the command
    // thread, a summary of the waiting bug report, and little else.
    EXPECT_LE(lines, 16u) << window;
    EXPECT_GE(vdtest::occurrences(window, "Failed to obtain a handle on vd_service ... "), 2u)
            << window;
    EXPECT_EQ(readFile("/data/tool_runs"), "");
    EXPECT_EQ(property(kRequest), "true");

    // The service comes: the daemon says so, polls, and serves the request.
    ASSERT_TRUE(peer_.start());
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 1)) << daemon_->log();
    EXPECT_TRUE(daemon_->waitForLog("I vestrad: vd_service is back: obtained a handle on it after"))
            << daemon_->log();
    ASSERT_TRUE(peer_.waitForRequest(vdcode::updateZqBugreportStatus, 1)) << daemon_->log();
    EXPECT_EQ(readFile("/data/tool_runs"), "run\n");
    EXPECT_TRUE(exists("/sdcard/Tarvik/ZqBugreport-dev-1.zip"));
    EXPECT_TRUE(daemon_->waitFor([&] { return property(kRequest) == "false"; }));
}

}  // namespace
