// How vdctl shows results to a person; --json prints the result as it is.
#pragma once

#include <string>

#include "control/common/json_lines.h"

namespace vdctl {

// Local time of a wall-clock millisecond count: "2026-12-21 04:18:30".
std::string localTime(long long ms);

// The result object, indented, on standard output.
void printJson(const vdcontrol::Json& result);

void printStatus(const vdcontrol::Json& result);
void printHistory(const vdcontrol::Json& result);
void printProfile(const vdcontrol::Json& result);
// "KEY = VALUE", and the log folders the daemon moved with it.
void printProfileChange(const vdcontrol::Json& result);
// The changes of a configuration result, the restart, and with `problems`
// (on standard error) every problem the daemon reported and every value it
// did not take.
void printConfigResult(const vdcontrol::Json& result, bool problems = true);

}  // namespace vdctl
