#include "host/log_time.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

namespace host {

namespace {

bool readNumber(const char*& p, int digits, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

// Reads "MM-DD hh:mm:ss" and an optional fraction; `p` moves past it.
bool parseMonthDayTime(const char*& p, bool fractionRequired, uint64_t& key) {
    int month, day, hour, minute, second, millis = 0;
    if (!readNumber(p, 2, month) || *p++ != '-' || !readNumber(p, 2, day) || *p++ != ' ' ||
        !readNumber(p, 2, hour) || *p++ != ':' || !readNumber(p, 2, minute) || *p++ != ':' ||
        !readNumber(p, 2, second)) {
        return false;
    }
    if (*p == '.') {
        ++p;
        int scale = 100;
        for (; *p >= '0' && *p <= '9'; ++p) {
            millis += (*p - '0') * scale;
            scale /= 10;
        }
    } else if (fractionRequired) {
        return false;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    key = logTimeKey(month, day, hour, minute, second, millis);
    return true;
}

}  // namespace

uint64_t logTimeKey(int month, int day, int hour, int minute, int second, int millis) {
    return ((((static_cast<uint64_t>(month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second) *
                   1000 +
           millis;
}

bool logLineTime(const std::string& line, uint64_t& key) {
    const char* p = line.c_str();
    return line.size() >= 18 && parseMonthDayTime(p, true, key);
}

bool parseLogTime(const std::string& text, uint64_t& key) {
    const char* p = text.c_str();
    if (text.size() > 5 && text[4] == '-' && text.find(' ') > 5)
        p += 5;  // a year, which the log does not keep
    if (parseMonthDayTime(p, false, key) && *p == '\0')
        return true;
    // Seconds since the epoch, with a fraction.
    p = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long seconds = strtoll(p, &end, 10);
    if (errno != 0 || end == p || *end != '.' || seconds < 0)
        return false;
    p = end + 1;
    int millis = 0, scale = 100;
    for (; *p >= '0' && *p <= '9'; ++p) {
        millis += (*p - '0') * scale;
        scale /= 10;
    }
    if (*p != '\0')
        return false;
    time_t when = static_cast<time_t>(seconds);
    struct tm tm;
    if (localtime_r(&when, &tm) == nullptr)
        return false;
    key = logTimeKey(tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return true;
}

}  // namespace host
