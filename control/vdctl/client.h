// vdctl's side of the control socket: one request, its progress, its result.
#pragma once

#include <functional>
#include <string>

#include "control/common/json_lines.h"
#include "control/vdctl/progress.h"

namespace vdctl {

// Exit statuses.
enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kNoService = 3 };

struct Response {
    bool ok = false;
    std::string kind;   // "ok", "failed", "timeout", "invalid"
    std::string error;  // one line
    vdcontrol::Json result;
};

// Called with every streamed message; false stops reading.
using StreamHandler = std::function<bool(const vdcontrol::Json&)>;

// Sends `request` (with "client" and "timeout" set) and waits for its
// result, showing progress. Returns kDone when a result arrived (`response`
// says how it went), kNoService when no service listens, kFailed when the
// connection broke.
int call(vdcontrol::Json request, double timeoutSeconds, Progress& progress, Response& response,
         const StreamHandler& onStream = nullptr);

// The exit status of a response: 0, 1, or 2 for a request the service
// refused as invalid.
int exitStatus(const Response& response);

// Prints "vdctl: " + text to standard error.
void printError(const std::string& text);

}  // namespace vdctl
