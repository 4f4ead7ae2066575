/*
 * Checks scale parsing, scaled pauses and the replaceable clocks. The scale and the hooks are
 * process-wide, so a test that depends on a scale sets its own, and replacements are removed
 * within the test that installed them.
 */
#include "host/clock.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(TimeScale, ParsesFactorsInTheUnitInterval) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"1", true, 1.0}, {"0.5", true, 0.5}, {"0.001", true, 0.001}, {"1e-2", true, 0.01},
                 {"0", false, 0},  {"-1", false, 0},   {"1.5", false, 0},      {"fast", false, 0},
                 {"", false, 0},   {"0.5x", false, 0}, {"nan", false, 0},      {"inf", false, 0}};
    for (const Case& c : cases) {
        // Starts outside the valid range, so a successful parse that stored nothing would fail the
        // value check.
        double scale = -7;
        EXPECT_EQ(host::parseTimeScale(c.text, scale), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(scale, c.value) << c.text;
        }
    }
}

TEST(TimeScale, PausesLastTheirDurationTimesTheScale) {
    host::testing::setTimeScale(0.01);
    auto begin = std::chrono::steady_clock::now();
    host::sleepSeconds(1);
    auto elapsed = std::chrono::steady_clock::now() - begin;
    // One second at scale 0.01 is 10 ms, and sleep_for blocks for at least the time requested, so
    // this lower bound is exact.
    EXPECT_GE(elapsed, std::chrono::milliseconds(10));
    // Well below the unscaled second even on a loaded machine.
    EXPECT_LT(elapsed, std::chrono::milliseconds(900));
}

TEST(TimeScale, TheSleepHookSeesUnscaledDurations) {
    host::testing::setTimeScale(0.5);
    std::vector<std::chrono::nanoseconds> seen;
    host::testing::setSleepHook([&](std::chrono::nanoseconds d) { seen.push_back(d); });
    host::sleepSeconds(60);
    host::sleepMillis(100);
    // Removed before the assertions because the lambda refers to the local vector, and a failing
    // ASSERT_EQ returns from the test at once.
    host::testing::setSleepHook(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::chrono::seconds(60));
    EXPECT_EQ(seen[1], std::chrono::milliseconds(100));
}

TEST(WallClock, IsReplaceableAndNeverScaled) {
    host::testing::setTimeScale(0.01);
    time_t before = time(nullptr);
    time_t now = host::wallClockSeconds();
    EXPECT_GE(now, before);
    // The reading is bracketed by two direct calls to time(), so a second ticking over in between
    // does not fail the test.
    EXPECT_LE(now, time(nullptr));
    host::testing::setWallClock([] { return static_cast<time_t>(1234); });
    EXPECT_EQ(host::wallClockSeconds(), 1234);
    host::testing::setWallClock(nullptr);
    EXPECT_GE(host::wallClockSeconds(), before);
}

TEST(MonotonicClock, CountsSecondsSinceBootAndIsReplaceable) {
    struct timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    time_t now = host::monotonicSeconds();
    EXPECT_GE(now, boot.tv_sec);
    // The extra second allows for the boot clock crossing a second boundary between the two
    // readings.
    EXPECT_LE(now, boot.tv_sec + 1);
    host::testing::setMonotonicClock([] { return static_cast<time_t>(77); });
    EXPECT_EQ(host::monotonicSeconds(), 77);
    host::testing::setMonotonicClock(nullptr);
    EXPECT_GE(host::monotonicSeconds(), now);
}

}  // namespace
