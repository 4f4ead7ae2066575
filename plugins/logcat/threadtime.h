// The time stamp of a line in logcat's threadtime form
// ("MM-DD HH:MM:SS.mmm  PID  TID P TAG: text").
#pragma once

#include <stdint.h>

#include <string>

namespace vdlogcat {

// The stamp as a number that orders like the log (milliseconds in a
// year-less calendar); false when the line does not start with one.
bool threadtimeKey(const std::string& line, uint64_t& key);

// The stamp text, as logcat's -T takes it; empty when the line has none.
std::string threadtimeStamp(const std::string& line);

}  // namespace vdlogcat
