#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "daemon/time_check.h"
#include "host/clock.h"
#include "modules/run_state.h"
#include "tests/support/module_table_fixture.h"

namespace {

// The wall clock and the monotonic clock as the test sets them.
class TimeCheckTest : public vdtest::ModuleTableTest {
  protected:
    void SetUp() override {
        ModuleTableTest::SetUp();
        host::testing::setWallClock([this] { return wall_; });
        host::testing::setMonotonicClock([this] { return monotonic_; });
    }
    // Time passes on both clocks.
    void pass(time_t seconds) {
        wall_ += seconds;
        monotonic_ += seconds;
    }
    size_t notices() const {
        return vdtest::occurrences(logText(),
                                   "I vestrad: System time has changed notify the modules");
    }

    time_t wall_ = 1700000000;
    time_t monotonic_ = 500;
    SystemTimeCheck check_;
};

TEST_F(TimeCheckTest, AClockSetBackSinceTheLastCheckReachesTheEnabledModulesOnce) {
    addModuleWithoutEnableEntry("Tarvik Settings");
    addModule("First");
    addModule("Disabled", "false");
    addModule("Second");
    table_.runState.reset(kRunning);
    check_.systemTimeCheker(table_);  // the first check only takes its bearings
    pass(300);
    wall_ -= 3600;  // someone sets the clock back an hour
    pass(20);
    check_.systemTimeCheker(table_);
    EXPECT_EQ(calls_.lines(),
              (std::vector<std::string>{"First systemTimeChange", "Second systemTimeChange"}));
    EXPECT_EQ(notices(), 1u);

    // The next check, with no further change, tells nobody.
    pass(60);
    check_.systemTimeCheker(table_);
    EXPECT_EQ(calls_.lines().size(), 2u);
    EXPECT_EQ(notices(), 1u);
}

TEST_F(TimeCheckTest, NoNoticeWithoutASetBackOfMoreThanTenSecondsWhileRunning) {
    addModule("First");
    struct Case {
        const char* what;
        int state;
        time_t step;  // the wall clock's change between the checks
    } cases[] = {
            {"no change", kRunning, 0},
            {"back by exactly ten seconds", kRunning, -10},
            {"set forward", kRunning, 4000},
            {"set back while stopped", kStopped, -3600},
            {"set back in a transition", kTransition, -3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table_.runState.reset(kRunning);
        check_.systemTimeCheker(table_);
        pass(120);
        wall_ += c.step;
        table_.runState.reset(c.state);
        check_.systemTimeCheker(table_);
    }
    // A change seen while not running is not told later either.
    table_.runState.reset(kRunning);
    pass(5);
    check_.systemTimeCheker(table_);
    EXPECT_TRUE(calls_.lines().empty());
    EXPECT_EQ(notices(), 0u);
}

}  // namespace
