// A plug-in that never returns from a call holds up neither the daemon's
// start-up nor its commands: the call is abandoned after its limit, the
// module is left out of later calls, and the other modules go on. A FIFO in
// the plug-in folder is never opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/module_table_fixture.h"

namespace {

class PluginHangE2eTest : public vdtest::DaemonE2eTest,
                          public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        DaemonE2eTest::SetUp();
        vdtest::installPlugin(root_, "lib_vd_logcat.so");
        vdtest::installPlugin(root_, "lib_vd_generic.so", "lib_vd_Hanger.so");
        ASSERT_EQ(::mkfifo(hostPath("/system/lib64/lib_vd_Fifo.so").c_str(), 0644), 0);
        vdtest::writeFixtureScript(root_, std::string("Hanger hang ") + GetParam() + "\n");
    }

    size_t callsOf(const std::string& module, const std::string& operation) {
        std::vector<std::string> modules = vdtest::modulesCalled(root_, operation);
        return static_cast<size_t>(std::count(modules.begin(), modules.end(), module));
    }
};

TEST_P(PluginHangE2eTest, StartUpStartAndStopGoOn) {
    boot();
    command("start:");
    command("stop:");
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{2, 1, 2, 0})) << daemon_->log();
    EXPECT_NE(daemon_->log().find(std::string("E vestrad: Module Hanger: ") + GetParam() +
                                  " did not return within"),
              std::string::npos)
            << daemon_->log();
    EXPECT_NE(daemon_->log().find("E vestrad: name is lib_vd_Fifo.so"), std::string::npos);
    EXPECT_EQ(callsOf("LogcatModule", "start"), 1u);
    EXPECT_EQ(callsOf("LogcatModule", "stop"), 1u);
    // Nothing after the call that hung.
    EXPECT_EQ(callsOf("Hanger", GetParam()), 1u);
    std::vector<std::string> calls = vdtest::fixtureCalls(root_);
    auto last = std::find_if(calls.rbegin(), calls.rend(), [](const std::string& line) {
        return line.compare(0, 7, "Hanger ") == 0;
    });
    ASSERT_NE(last, calls.rend());
    EXPECT_EQ(last->substr(7, last->find(' ', 7) - 7), GetParam()) << *last;
}

INSTANTIATE_TEST_SUITE_P(EachLifecycleCall, PluginHangE2eTest,
                         ::testing::Values("init", "start", "stop"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
