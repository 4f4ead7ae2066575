/*
 * Checks the property wrappers and two yes-or-no answers derived from properties. The tests set
 * properties through the fixture or setprop and read them back, so lengths, defaults and exact
 * spelling are all compared with stored values.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "logging/debug_build.h"
#include "logging/debug_singleton.h"
#include "storage/properties.h"
#include "tests/support/device_root_fixture.h"

namespace {

class SystemProperties : public vdtest::DeviceRootTest {};

TEST_F(SystemProperties, GetpropTakesTheBufferFirstAndFallsBackToTheDefault) {
    char value[PROPERTY_VALUE_MAX];
    // The result is the length of the text placed in the buffer, here the 7 characters of the
    // default.
    EXPECT_EQ(getprop(value, "persist.sys.vd.autostart", "UNKNOWN"), 7);
    EXPECT_STREQ(value, "UNKNOWN");
    EXPECT_EQ(setprop("persist.sys.vd.autostart", "true"), 0);
    EXPECT_EQ(getprop(value, "persist.sys.vd.autostart", "UNKNOWN"), 4);
    EXPECT_STREQ(value, "true");
    // 92 characters leave no room for the terminator in PROPERTY_VALUE_MAX bytes; the write fails
    // and the old value stays.
    EXPECT_EQ(setprop("persist.sys.vd.autostart", std::string(92, 'x').c_str()), -1);
    EXPECT_EQ(property("persist.sys.vd.autostart"), "true");
}

TEST_F(SystemProperties, DebugBuildNeedsExactlyOneOrTheDebugFlag) {
    struct Case {
        const char* debuggable;  // null: unset
        bool debugFlag;
        bool expected;
    } cases[] = {
            {nullptr, false, false}, {"1", false, true}, {"11", false, false},
            {"0", false, false},     {"0", true, true},  {" 1", false, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous row set, so that a null entry really means unset.
        vdtest::removeTree(hostPath("/dev/__properties__"));
        if (c.debuggable != nullptr)
            setProperty("ro.debuggable", c.debuggable);
        // The flag lives in a singleton and would otherwise carry over from row to row.
        debugSingleton::getInstance().debugLog = c.debugFlag;
        EXPECT_EQ(isDebugBuildorDebugEnabled(), c.expected)
                << (c.debuggable ? c.debuggable : "unset") << " flag " << c.debugFlag;
    }
}

TEST_F(SystemProperties, PellorIsTheExactProjectName) {
    EXPECT_FALSE(isDevicePellor());
    setProperty("ro.build.project", "pellor");
    EXPECT_FALSE(isDevicePellor());
    setProperty("ro.build.project", "Pellor");
    EXPECT_TRUE(isDevicePellor());
}

}  // namespace
