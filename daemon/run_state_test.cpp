/*
 * Checks which state each name stores and what is logged when a report finds no service to take
 * it.
 */
#include "daemon/run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/device_root_fixture.h"
#include "tests/support/log_order.h"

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
        // No state has the value -1, so an updateState that stored nothing would fail the
        // comparison below.
        runState = -1;
        updateState(test.first);
        EXPECT_EQ(runState.load(), test.second);
    }
}

TEST_F(RunStateTest, EveryReportWithoutAServiceIsAnError) {
    // Set before the calls because the expected order includes the debug lines around the first
    // report.
    setProperty("persist.sys.vd.debug_log", "true");
    updateState("running");
    sendCurrentState();
    // The state is stored before the report is tried, so a missing service does not keep it from
    // changing.
    EXPECT_EQ(runState.load(), kRunning);
    // sendCurrentState reports too, and changes nothing.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"D vestrad: updateState :BEGIN", "E vestrad: Failed to obtain a handle on vd_service",
             "D vestrad: updateState :END", "E vestrad: Failed to obtain a handle on vd_service"}));
}

}  // namespace
