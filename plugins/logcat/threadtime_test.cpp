// Time stamps of threadtime lines, as a capture resumes by them.
#include "plugins/logcat/threadtime.h"

#include <gtest/gtest.h>

namespace {

using vdlogcat::threadtimeKey;
using vdlogcat::threadtimeStamp;

TEST(Threadtime, StampsOrderLikeTheLogAndOddLinesHaveNone) {
    const char* ordered[] = {
            "01-01 00:00:00.000     1     1 I a: first of the year",
            "01-01 00:00:00.001     1     1 I a: a millisecond later",
            "01-01 00:00:01.000     1     1 I a: a second later",
            "01-31 23:59:59.999     1     1 I a: end of January",
            "02-01 00:00:00.000     1     1 I a: February",
            "12-31 23:59:59.999     1     1 I a: end of the year",
    };
    // Zero lies below every real stamp, as month and day start at 1. From there each key must
    // exceed the one before, so the list has to stay in ascending order.
    uint64_t previous = 0;
    for (const char* line : ordered) {
        uint64_t key = 0;
        ASSERT_TRUE(threadtimeKey(line, key)) << line;
        EXPECT_GT(key, previous) << line;
        previous = key;
    }
    EXPECT_EQ(threadtimeStamp(ordered[3]), "01-31 23:59:59.999");
    // Each entry breaks one condition: no text, 17 characters instead of 18, a one-digit month
    // that shifts the separators, a wrong separator in two places, and letters for digits.
    for (const char* odd : {"", "01-01 00:00:00.00", "1-01 00:00:00.000 x", "01-01T00:00:00.000 x",
                            "01-01 00:00:00,000 x", "ab-01 00:00:00.000 x"}) {
        uint64_t key = 0;
        EXPECT_FALSE(threadtimeKey(odd, key)) << odd;
        EXPECT_EQ(threadtimeStamp(odd), "") << odd;
    }
}

}  // namespace
