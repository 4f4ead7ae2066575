#include "daemon/run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/device_root_fixture.h"

namespace {

class RunStateTest : public vdtest::DeviceRootTest {};

TEST_F(RunStateTest, TheStateStartsStopped) {
    EXPECT_EQ(runState.load(), kStopped);
}

TEST_F(RunStateTest, NamesMapToStates) {
    const std::vector<std::pair<const char*, int>> cases = {
            {"running", kRunning},    {"stopped", kStopped},     {"transition", kTransition},
            {"Running", kTransition}, {"stopped ", kTransition}, {"", kTransition},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.first);
        runState = -1;
        updateState(test.first);
        EXPECT_EQ(runState.load(), test.second);
    }
}

TEST_F(RunStateTest, EveryReportWithoutAServiceIsAnError) {
    setProperty("persist.sys.vd.debug_log", "true");
    updateState("running");
    sendCurrentState();
    EXPECT_EQ(runState.load(), kRunning);
    std::string log = logText();
    size_t begin = log.find("D vestrad: updateState :BEGIN");
    size_t error = log.find("E vestrad: Failed to obtain a handle on vd_service");
    size_t end = log.find("D vestrad: updateState :END");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(error, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(begin, error);
    EXPECT_LT(error, end);
    // sendCurrentState reports too, and changes nothing.
    EXPECT_NE(log.find("Failed to obtain a handle on vd_service", end), std::string::npos);
}

}  // namespace
