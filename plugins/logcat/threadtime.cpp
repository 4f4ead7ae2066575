/*
 * Reads the fixed-width stamp at the start of a log line and turns it into a number for comparing;
 * the text form is cut out only when that parse succeeds.
 */
#include "threadtime.h"

namespace vdlogcat {

namespace {

constexpr size_t kStampLength = 18;  // "MM-DD HH:MM:SS.mmm"

bool digits(const std::string& text, size_t at, size_t count, int& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool threadtimeKey(const std::string& line, uint64_t& key) {
    int month, day, hour, minute, second, millis;
    // The length test has to come first, since neither the indexing nor digits checks bounds.
    if (line.size() < kStampLength || line[2] != '-' || line[5] != ' ' || line[8] != ':' ||
        line[11] != ':' || line[14] != '.' || !digits(line, 0, 2, month) ||
        !digits(line, 3, 2, day) || !digits(line, 6, 2, hour) || !digits(line, 9, 2, minute) ||
        !digits(line, 12, 2, second) || !digits(line, 15, 3, millis)) {
        return false;
    }
    // Each factor exceeds the largest value of the field it makes room for, so a higher field
    // outweighs all lower ones: 02-01 gives 2 * 32 + 1 = 65 and 01-31 gives 63.
    key = ((((static_cast<uint64_t>(month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second) *
                  1000 +
          millis;
    return true;
}

std::string threadtimeStamp(const std::string& line) {
    uint64_t key;
    return threadtimeKey(line, key) ? line.substr(0, kStampLength) : std::string();
}

}  // namespace vdlogcat
