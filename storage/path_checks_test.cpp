/*
 * Checks that ".." is found at the start, middle and end of a path, and only as a whole component.
 */
#include "storage/path_checks.h"

#include <gtest/gtest.h>

namespace {

TEST(PathChecks, FindsParentComponentsOnly) {
    EXPECT_TRUE(vd::hasParentComponent("/sdcard/../data/"));
    EXPECT_TRUE(vd::hasParentComponent("/sdcard/Tarvik/.."));
    EXPECT_TRUE(vd::hasParentComponent("../x"));
    EXPECT_TRUE(vd::hasParentComponent(".."));
    EXPECT_TRUE(vd::hasParentComponent("/storage/1A2B-3C4D/../../data/"));
    // Dots within a longer name, three dots, a single dot and the empty path do not count.
    EXPECT_FALSE(vd::hasParentComponent("/sdcard/a..b/"));
    EXPECT_FALSE(vd::hasParentComponent("/sdcard/.../"));
    EXPECT_FALSE(vd::hasParentComponent("/sdcard/./Tarvik/"));
    EXPECT_FALSE(vd::hasParentComponent("/sdcard/..hidden/"));
    EXPECT_FALSE(vd::hasParentComponent(""));
}

}  // namespace
