#include "control/vdctl/log_view.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "host/log_time.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

bool digitsAt(const std::string& text, size_t& at, long long& value) {
    size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 12)
        value = value * 10 + (text[at++] - '0');
    return at > start;
}

void skipBlanks(const std::string& text, size_t& at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
}

uint64_t keyOf(time_t when, int millis) {
    struct tm tm;
    localtime_r(&when, &tm);
    return host::logTimeKey(tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

// "hh:mm" or "hh:mm:ss" from `at` to the end; false otherwise.
bool clockTime(const std::string& text, size_t at, int& hour, int& minute, int& second) {
    long long h, m, s = 0;
    if (!digitsAt(text, at, h) || at >= text.size() || text[at++] != ':' || !digitsAt(text, at, m))
        return false;
    if (at < text.size() && (text[at++] != ':' || !digitsAt(text, at, s)))
        return false;
    if (at != text.size() || h > 23 || m > 59 || s > 60)
        return false;
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    second = static_cast<int>(s);
    return true;
}

}  // namespace

bool parseLogLine(const std::string& line, LogLine& fields) {
    fields = LogLine();
    fields.message = line;
    uint64_t key;
    if (!host::logLineTime(line, key))
        return false;
    size_t at = line.find(' ', 6);  // after "MM-DD hh:mm:ss.mmm"
    if (at == std::string::npos)
        return false;
    std::string time = line.substr(0, at);
    long long pid, tid;
    skipBlanks(line, at);
    if (!digitsAt(line, at, pid))
        return false;
    skipBlanks(line, at);
    if (!digitsAt(line, at, tid) || at + 3 > line.size() || line[at] != ' ' || line[at + 2] != ' ')
        return false;
    char priority = line[at + 1];
    size_t tagStart = at + 3;
    size_t colon = line.find(": ", tagStart);
    size_t tagEnd = colon;
    if (colon == std::string::npos) {
        // "TAG:" at the end of the line: an empty message.
        if (line.size() <= tagStart || line.back() != ':')
            return false;
        tagEnd = line.size() - 1;
    }
    fields.time = time;
    fields.pid = pid;
    fields.tid = tid;
    fields.priority = priority;
    fields.tag = line.substr(tagStart, tagEnd - tagStart);
    fields.message = colon == std::string::npos ? "" : line.substr(colon + 2);
    return true;
}

Json logLineJson(const std::string& line) {
    LogLine f;
    bool parsed = parseLogLine(line, f);
    Json out = Json::object();
    out.set("time", parsed ? json_string(f.time.c_str()) : json_null());
    out.set("pid", parsed ? json_integer(f.pid) : json_null());
    out.set("tid", parsed ? json_integer(f.tid) : json_null());
    out.set("priority", parsed ? json_stringn(&f.priority, 1) : json_null());
    out.set("tag", parsed ? json_stringn(f.tag.data(), f.tag.size()) : json_null());
    out.set("message", json_stringn(f.message.data(), f.message.size()));
    return out;
}

std::string colouredLine(const std::string& line) {
    LogLine f;
    if (!parseLogLine(line, f))
        return line;
    const char* colour = nullptr;
    switch (f.priority) {
        case 'V':
            colour = "2";  // dim
            break;
        case 'D':
            colour = "34";  // blue
            break;
        case 'I':
            colour = "32";  // green
            break;
        case 'W':
            colour = "33";  // yellow
            break;
        case 'E':
            colour = "31";  // red
            break;
        case 'F':
            colour = "1;31";  // bold red
            break;
        default:
            return line;
    }
    return std::string("\x1b[") + colour + "m" + line + "\x1b[0m";
}

bool parseSince(const std::string& text, int64_t now, uint64_t& key) {
    if (text.empty() || text.size() > 64)
        return false;
    // So long ago: "10m", "2h", "30s", "1d", with or without a "-".
    size_t at = text[0] == '-' ? 1 : 0;
    long long amount;
    if (digitsAt(text, at, amount) && at + 1 == text.size()) {
        long long unit = 0;
        switch (text[at]) {
            case 's':
                unit = 1;
                break;
            case 'm':
                unit = 60;
                break;
            case 'h':
                unit = 3600;
                break;
            case 'd':
                unit = 86400;
                break;
        }
        if (unit == 0 || amount > 366LL * 86400)
            return false;
        key = keyOf(static_cast<time_t>(now - amount * unit), 0);
        return true;
    }
    int hour, minute, second;
    // "hh:mm[:ss]": today.
    if (clockTime(text, 0, hour, minute, second)) {
        time_t t = static_cast<time_t>(now);
        struct tm tm;
        localtime_r(&t, &tm);
        key = host::logTimeKey(tm.tm_mon + 1, tm.tm_mday, hour, minute, second, 0);
        return true;
    }
    // "MM-DD hh:mm" or "YYYY-MM-DD hh:mm" (seconds added where missing).
    size_t blank = text.find(' ');
    if (blank != std::string::npos && clockTime(text, blank + 1, hour, minute, second) &&
        std::count(text.begin() + static_cast<long>(blank), text.end(), ':') == 1)
        return parseSince(text + ":00", now, key);
    return host::parseLogTime(text, key);
}

bool useColour(const std::string& when, int fd) {
    if (when == "always")
        return true;
    if (when == "never")
        return false;
    const char* noColour = getenv("NO_COLOR");
    return isatty(fd) == 1 && (noColour == nullptr || noColour[0] == '\0');
}

}  // namespace vdctl
