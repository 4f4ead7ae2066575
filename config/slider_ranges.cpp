// Limits of the numeric settings that the plug-ins expose as sliders.
#include "config/slider_ranges.h"

#include <math.h>
#include <string.h>

#include <string>

#include "host/properties.h"
#include "logging/vlog.h"

namespace {

// Texts held in place, so the table is read-only data.
struct SliderRange {
    char module[16];
    char setting[32];
    char minimum[8];
    char maximum[8];
    char defaultValue[8];
    char step[8];
};

constexpr SliderRange kRanges[] = {
        {"KernelModule", "Kernel Log file size (MB)", "5", "50", "10", "5"},
        {"KernelModule", "Kernel Log Interval (sec)", "1", "120", "30", "10"},
        {"KernelModule", "Kernel Log file count", "1", "20", "2", "1"},
        {"KernelModule", "System Timestamp Interval", "1", "120", "60", "10"},
        {"LogcatModule", "Main log interval (sec)", "1", "120", "30", "10"},
        {"LogcatModule", "Main log file count", "1", "20", "2", "1"},
        {"LogcatModule", "Main log file size (MB)", "5", "50", "5", "5"},
        {"LogcatModule", "Event log interval (sec)", "1", "120", "30", "10"},
        {"LogcatModule", "Event log file count", "1", "20", "2", "1"},
        {"LogcatModule", "Event log file size (MB)", "5", "50", "5", "5"},
        {"LogcatModule", "Radio log interval (sec)", "1", "120", "30", "10"},
        {"LogcatModule", "Radio log file count", "1", "20", "2", "1"},
        {"LogcatModule", "Radio log file size (MB)", "5", "50", "5", "5"},
        {"LogcatModule", "System log interval (sec)", "1", "120", "30", "10"},
        {"LogcatModule", "System log file count", "1", "20", "2", "1"},
        {"LogcatModule", "System log file size (MB)", "5", "50", "5", "5"},
        {"LogcatModule", "Crash log interval (sec)", "1", "120", "30", "10"},
        {"LogcatModule", "Crash log file count", "1", "20", "2", "1"},
        {"LogcatModule", "Crash log file size (MB)", "5", "50", "5", "5"},
        {"LogcatModule", "Combine log intervel (sec)", "1", "120", "30", "10"},
        {"LogcatModule", "Combined log file count", "1", "20", "2", "1"},
        {"LogcatModule", "Combined log file size (MB)", "1", "20", "10", "1"},
        {"QxdmModule", "Qxdm Log Size(MB)", "50", "150", "100", "10"},
        {"QxdmModule", "Qxdm log test sets to keep", "1", "10", "3", "1"},
        {"QxdmModule", "Maximum log file number", "1", "10", "3", "1"},
        {"RamoopsModule", "Ramoops file count", "1", "10", "2", "1"},
        {"ResourceModule", "Resource Log file size (MB)", "5", "50", "10", "5"},
        {"ResourceModule", "Resource Log Interval (sec)", "10", "300", "60", "10"},
        {"ResourceModule", "Resource Log file count", "1", "10", "2", "1"},
        {"SnapshotModule", "Log Interval (sec)", "60", "3000", "1800", "120"},
        {"SnapshotModule", "Snapshot file count", "1", "100", "50", "1"},
        {"MemoryModule", "Log Interval (sec)", "60", "3000", "1800", "120"},
        {"MemoryModule", "Memory file count", "1", "100", "50", "1"},
        {"TCPDumpModule", "Tcpdump file size (MB)", "5", "50", "5", "5"},
        {"TCPDumpModule", "Tcpdump file count", "1", "20", "2", "1"},
};

}  // namespace

// Looks the pair up by a linear scan and leaves the limiting to processSliderValue. On API 34, 155
// for "Qxdm Log Size(MB)" (50 to 150, default 100) comes back as 100, while 145 is kept.
int returnValidSliderValue(const std::string& moduleName, const std::string& settingName,
                           int value) {
    VLOGD("returnValidSliderValue::moduleName %s, setting name == %s, jsonval == %d",
          moduleName.c_str(), settingName.c_str(), value);
    for (const SliderRange& range : kRanges) {
        if (moduleName == range.module && settingName == range.setting)
            return processSliderValue(value, range.minimum, range.maximum, range.defaultValue,
                                      range.step);
    }
    // A pair without a row is returned as it came, neither limited nor rounded, so other settings
    // can be passed in too.
    return value;
}

// Converts the matching row to integers; without a match `limits` is left untouched, so the caller
// has to look at the result first.
bool findSliderLimits(const std::string& moduleName, const std::string& settingName,
                      SliderLimits& limits) {
    for (const SliderRange& range : kRanges) {
        if (moduleName == range.module && settingName == range.setting) {
            limits.minimum = std::stoi(range.minimum);
            limits.maximum = std::stoi(range.maximum);
            limits.defaultValue = std::stoi(range.defaultValue);
            limits.step = std::stoi(range.step);
            return true;
        }
    }
    return false;
}

// Both bounds count as inside. std::stoi throws on text without a leading number, so the four
// limits must be numeric, as the table's are.
int processSliderValue(int value, const std::string& minimum, const std::string& maximum,
                       const std::string& defaultValue, const std::string& step) {
    int lo = std::stoi(minimum);
    int hi = std::stoi(maximum);
    int fallback = std::stoi(defaultValue);
    // A step of 0 turns the rounding off below, which also keeps it from dividing by zero.
    int stride = std::stoi(step);
    // The range is tested on the value as given, before rounding, and the default then goes
    // through the same rounding as an accepted value.
    if (value < lo || value > hi) {
        VLOGE("currentJsonVal is out of range. Assigning default value.\n");
        value = fallback;
    }
    // Newer releases move the value onto the slider's step: single-precision
    // quotient, halves away from zero (roundf).
    if (android_get_device_api_level() >= 35 && stride != 0)
        value = stride *
                static_cast<int>(roundf(static_cast<float>(value) / static_cast<float>(stride)));
    // On API 35, 145 with step 10 gives 14.5, rounds to 15 and returns 150. The bounds are not
    // applied again after rounding: 4 with a minimum of 1 and a step of 10 gives 0.4 and returns
    // 0.
    return value;
}
