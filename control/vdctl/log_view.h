// `vdctl log`: the device log read from its files (no vd_service needed),
// filtered as logcat filters, from a time on or its last lines, as text
// (priorities in colour on a terminal) or as JSON lines of parsed fields.
#pragma once

#include <stdint.h>

#include <string>

#include "control/common/json_lines.h"

namespace vdctl {

// The fields of a threadtime line "MM-DD hh:mm:ss.mmm  PID  TID P TAG: text".
struct LogLine {
    std::string time;
    long long pid = -1;
    long long tid = -1;
    char priority = 0;
    std::string tag;
    std::string message;
};

// False when `line` is not a threadtime line (`fields.message` is then the
// whole line).
bool parseLogLine(const std::string& line, LogLine& fields);

// {"time", "pid", "tid", "priority", "tag", "message"}; members a line does
// not have are null.
vdcontrol::Json logLineJson(const std::string& line);

// The line in the colour of its priority (ANSI), or as it is.
std::string colouredLine(const std::string& line);

// The key (host/log_time.h) of a time a person gives for --since: "10m",
// "2h", "30s", "1d" ago; "hh:mm[:ss]" today; "MM-DD hh:mm[:ss[.mmm]]";
// "YYYY-MM-DD hh:mm[:ss]"; epoch seconds with a fraction. `now` is the wall
// clock in seconds. False when it is none of them.
bool parseSince(const std::string& text, int64_t now, uint64_t& key);

// Whether to colour: `when` is "auto", "always" or "never"; auto colours
// only a terminal, and only when NO_COLOR is unset or empty.
bool useColour(const std::string& when, int fd);

}  // namespace vdctl
