// Times of the device log's threadtime lines ("MM-DD hh:mm:ss.mmm", no
// year) as numbers that order like them, and the times a person gives to
// pick lines from ("MM-DD hh:mm:ss[.mmm]", a "YYYY-" in front allowed, or
// epoch seconds with a fraction).
#pragma once

#include <stdint.h>

#include <string>

namespace host {

// The key of a time of the year.
uint64_t logTimeKey(int month, int day, int hour, int minute, int second, int millis);

// The key of a line's time; false when the line does not start with one.
bool logLineTime(const std::string& line, uint64_t& key);

// The key of a time given as "MM-DD hh:mm:ss[.mmm]" (a "YYYY-" in front is
// allowed) or as epoch seconds with a fraction ("1706745599.123", local
// time); false when `text` is neither.
bool parseLogTime(const std::string& text, uint64_t& key);

}  // namespace host
