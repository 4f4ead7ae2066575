/*
 * Checks the slider limits against a second copy of the table, written with plain integers. Two
 * tests walk that copy below and at the API level where rounding starts, a third runs single cases
 * through returnValidSliderValue with a look at the log, and the last calls processSliderValue
 * directly. The API level comes from a device property that each test sets before its calls. A row
 * added to the real table has to be added here as well to be covered.
 */
#include "config/slider_ranges.h"

#include <gtest/gtest.h>

#include "tests/support/config_fixture.h"

namespace {

struct Row {
    const char* module;
    const char* setting;
    int minimum, maximum, defaultValue, step;
};

// The whole table, as the plug-ins declare the settings.
const Row kRows[] = {
        {"KernelModule", "Kernel Log file size (MB)", 5, 50, 10, 5},
        {"KernelModule", "Kernel Log Interval (sec)", 1, 120, 30, 10},
        {"KernelModule", "Kernel Log file count", 1, 20, 2, 1},
        {"KernelModule", "System Timestamp Interval", 1, 120, 60, 10},
        {"LogcatModule", "Main log interval (sec)", 1, 120, 30, 10},
        {"LogcatModule", "Main log file count", 1, 20, 2, 1},
        {"LogcatModule", "Main log file size (MB)", 5, 50, 5, 5},
        {"LogcatModule", "Event log interval (sec)", 1, 120, 30, 10},
        {"LogcatModule", "Event log file count", 1, 20, 2, 1},
        {"LogcatModule", "Event log file size (MB)", 5, 50, 5, 5},
        {"LogcatModule", "Radio log interval (sec)", 1, 120, 30, 10},
        {"LogcatModule", "Radio log file count", 1, 20, 2, 1},
        {"LogcatModule", "Radio log file size (MB)", 5, 50, 5, 5},
        {"LogcatModule", "System log interval (sec)", 1, 120, 30, 10},
        {"LogcatModule", "System log file count", 1, 20, 2, 1},
        {"LogcatModule", "System log file size (MB)", 5, 50, 5, 5},
        {"LogcatModule", "Crash log interval (sec)", 1, 120, 30, 10},
        {"LogcatModule", "Crash log file count", 1, 20, 2, 1},
        {"LogcatModule", "Crash log file size (MB)", 5, 50, 5, 5},
        {"LogcatModule", "Combine log intervel (sec)", 1, 120, 30, 10},
        {"LogcatModule", "Combined log file count", 1, 20, 2, 1},
        {"LogcatModule", "Combined log file size (MB)", 1, 20, 10, 1},
        {"QxdmModule", "Qxdm Log Size(MB)", 50, 150, 100, 10},
        {"QxdmModule", "Qxdm log test sets to keep", 1, 10, 3, 1},
        {"QxdmModule", "Maximum log file number", 1, 10, 3, 1},
        {"RamoopsModule", "Ramoops file count", 1, 10, 2, 1},
        {"ResourceModule", "Resource Log file size (MB)", 5, 50, 10, 5},
        {"ResourceModule", "Resource Log Interval (sec)", 10, 300, 60, 10},
        {"ResourceModule", "Resource Log file count", 1, 10, 2, 1},
        {"SnapshotModule", "Log Interval (sec)", 60, 3000, 1800, 120},
        {"SnapshotModule", "Snapshot file count", 1, 100, 50, 1},
        {"MemoryModule", "Log Interval (sec)", 60, 3000, 1800, 120},
        {"MemoryModule", "Memory file count", 1, 100, 50, 1},
        {"TCPDumpModule", "Tcpdump file size (MB)", 5, 50, 5, 5},
        {"TCPDumpModule", "Tcpdump file count", 1, 20, 2, 1},
};

// The step rounding of newer releases, written out independently.
int onStep(int value, int step) {
    // Works in integers, comparing twice the remainder with the step so that a half goes up: 145
    // with step 10 has quotient 14 and remainder 5, and 10 >= 10 gives 150. This holds for values
    // of 0 and above, since a negative remainder would not round away from zero.
    int q = value / step;
    int r = value % step;
    return (2 * r >= step ? q + 1 : q) * step;
}

class SliderRangesTest : public vdtest::DeviceRootTest {
  protected:
    // Sets the property from which the device API level is read; a test can call it again to
    // switch levels midway.
    void apiLevel(int level) { setProperty("ro.build.version.sdk", std::to_string(level)); }
};

TEST_F(SliderRangesTest, EveryRowKeepsInRangeValuesAndDefaultsTheRestOnApi34) {
    apiLevel(34);
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.module) + " / " + r.setting);
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, r.minimum), r.minimum);
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, r.maximum), r.maximum);
        // One below the minimum or one above the maximum must fall back to the default, while the
        // bounds themselves are kept.
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, r.minimum - 1), r.defaultValue);
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, r.maximum + 1), r.defaultValue);
        // For 5 to 50 this is 5 + 15 + 1 = 21, which is no multiple of the step 5, so any rounding
        // on API 34 would show.
        int inside = r.minimum + (r.maximum - r.minimum) / 3 + 1;
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, inside), inside);
    }
}

TEST_F(SliderRangesTest, EveryRowRoundsOntoItsStepOnApi35) {
    apiLevel(35);
    for (const Row& r : kRows) {
        SCOPED_TRACE(std::string(r.module) + " / " + r.setting);
        // With 60 to 3000 and step 120 this is 1041: quotient 8, remainder 81, so 1080 is
        // expected.
        int inside = r.minimum + (r.maximum - r.minimum) / 3 + 1;
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, inside), onStep(inside, r.step));
        // The default is rounded too, so the expectation passes it through onStep.
        EXPECT_EQ(returnValidSliderValue(r.module, r.setting, r.maximum + 1),
                  onStep(r.defaultValue, r.step));
    }
}

struct Case {
    int api;
    const char* module;
    const char* setting;
    int value;
    int expected;
    bool outOfRange;
};

TEST_F(SliderRangesTest, ListedCases) {
    // The rows cover values too high and too low, an unknown module, an unknown setting and names
    // that differ only in case; the last three kinds come back unchanged, even 500.
    const Case cases[] = {
            {34, "QxdmModule", "Qxdm Log Size(MB)", 500, 100, true},
            {34, "QxdmModule", "Qxdm Log Size(MB)", 155, 100, true},
            {34, "QxdmModule", "Qxdm Log Size(MB)", 145, 145, false},
            {35, "QxdmModule", "Qxdm Log Size(MB)", 145, 150, false},
            {35, "SnapshotModule", "Log Interval (sec)", 59, 1800, true},
            {35, "SnapshotModule", "Log Interval (sec)", 60, 120, false},
            {35, "KernelModule", "Kernel Log Interval (sec)", 4, 0, false},
            {34, "LogcatModule", "Main log file count", 0, 2, true},
            {35, "BTSnoopLogModule", "Anything", 7, 7, false},
            {35, "LogcatModule", "Main log filter", 7, 7, false},
            {35, "qxdmmodule", "Qxdm Log Size(MB)", 500, 500, false},
            {35, "QxdmModule", "qxdm log size(mb)", 500, 500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " / " + c.setting + " " + std::to_string(c.value));
        apiLevel(c.api);
        // The search starts at the old length of the log, so an error logged by an earlier case is
        // not counted for this one.
        std::string before = logText();
        EXPECT_EQ(returnValidSliderValue(c.module, c.setting, c.value), c.expected);
        bool logged = logText().size() > before.size() &&
                      logText().find("currentJsonVal is out of range. Assigning default value.",
                                     before.size()) != std::string::npos;
        EXPECT_EQ(logged, c.outOfRange);
    }
}

TEST_F(SliderRangesTest, HalvesRoundAwayFromZeroInSinglePrecision) {
    apiLevel(35);
    // 25 / 10 is 2.5, which rounding to even would turn into 20; 30 shows that halves go away from
    // zero. The negative case mirrors it: -2.5 becomes -3 and so -30.
    EXPECT_EQ(processSliderValue(25, "0", "100", "50", "10"), 30);
    EXPECT_EQ(processSliderValue(24, "0", "100", "50", "10"), 20);
    EXPECT_EQ(processSliderValue(-25, "-100", "100", "0", "10"), -30);
    EXPECT_EQ(processSliderValue(7, "0", "100", "50", "2"), 8);
    apiLevel(34);
    EXPECT_EQ(processSliderValue(25, "0", "100", "50", "10"), 25);
}

}  // namespace
