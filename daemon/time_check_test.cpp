#include <gtest/gtest.h>
#include <time.h>

#include <deque>
#include <string>
#include <vector>

#include "daemon/time_check.h"
#include "host/clock.h"
#include "modules/run_state.h"
#include "tests/support/module_table_fixture.h"

namespace {

class TimeCheckTest : public vdtest::ModuleTableTest {
  protected:
    // The next wall-clock readings, in order.
    void setReadings(std::deque<time_t> readings) {
        readings_ = std::move(readings);
        host::testing::setWallClock([this] {
            time_t next = readings_.front();
            readings_.pop_front();
            return next;
        });
    }
    std::deque<time_t> readings_;
};

TEST_F(TimeCheckTest, AClockSetBackByMoreThanTenSecondsReachesTheEnabledModules) {
    addModuleWithoutEnableEntry("Tarvik Settings");
    addModule("First");
    addModule("Disabled", "false");
    addModule("Second");
    runState = kRunning;
    setReadings({1000, 989});
    systemTimeCheker();
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"First systemTimeChange", "Second systemTimeChange"}));
    EXPECT_NE(logText().find("I vestrad: System time has changed notify the modules"),
              std::string::npos);
    EXPECT_TRUE(readings_.empty());
}

TEST_F(TimeCheckTest, SmallStepsForwardJumpsAndAStoppedDaemonNotifyNobody) {
    addModule("First");
    struct Case {
        int state;
        time_t first;
        time_t second;
    };
    const std::vector<Case> cases = {
            {kRunning, 1000, 990},   // back by exactly 10 seconds
            {kRunning, 1000, 1000},  // no change
            {kRunning, 1000, 5000},  // set forward
            {kStopped, 1000, 100},   // set back, but not running
            {kTransition, 1000, 100},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.state) + " " + std::to_string(test.first - test.second));
        runState = test.state;
        setReadings({test.first, test.second});
        systemTimeCheker();
        // Both readings are taken whatever the state.
        EXPECT_TRUE(readings_.empty());
    }
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_EQ(logText().find("System time has changed"), std::string::npos);
}

}  // namespace
