// vdctl's commands: their usage, and what each asks vd_service and prints.
#pragma once

#include <string>
#include <vector>

#include "control/common/json_lines.h"
#include "control/vdctl/args.h"
#include "control/vdctl/client.h"

namespace vdctl {

// How long a command waits for vd_service unless --timeout says otherwise.
constexpr double kCommandTimeout = 60;
// A bug report or a backup: the daemon looks for them every 30 s.
constexpr double kArchiveTimeout = 600;

struct Command {
    const char* name;
    const char* usage;    // e.g. "delete-logs [--type 0|1|2]"
    const char* summary;  // one line
    const char* details;  // more lines for --help, or ""
    int (*run)(const Args& args);
};

const std::vector<Command>& commands();
const Command* findCommand(const std::string& name);

// The usage of one command, or of the whole tool (null).
void printUsage(const Command* command, FILE* out);

// Sends `request` for `args` (its timeout, or `defaultTimeout`), prints the
// service's error on failure, and returns the exit status.
int perform(const Args& args, vdcontrol::Json request, double defaultTimeout, Response& response,
            const StreamHandler& onStream = nullptr);

// A request for operation `op`.
vdcontrol::Json operation(const char* op);

}  // namespace vdctl
