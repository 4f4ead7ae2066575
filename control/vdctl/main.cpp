// vdctl: a person's client of vd_service, the controlling service of a
// device root. It never talks to the daemon itself.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "control/vdctl/args.h"
#include "control/vdctl/client.h"
#include "control/vdctl/commands.h"
#include "host/device_root.h"

int main(int argc, char** argv) {
    vdctl::Args args;
    std::string error;
    if (!vdctl::parseArgs(argc, argv, args, error)) {
        vdctl::printError(error + " (see vdctl --help)");
        return vdctl::kUsage;
    }
    const vdctl::Command* command = nullptr;
    if (!args.command.empty()) {
        command = vdctl::findCommand(args.command);
        if (command == nullptr) {
            vdctl::printError("unknown command \"" + args.command + "\" (see vdctl --help)");
            return vdctl::kUsage;
        }
    }
    // The same text serves two cases: asked for with --help it is the result, on standard output
    // with status 0; with no command at all it is a usage error.
    if (command == nullptr) {
        vdctl::printUsage(nullptr, args.help ? stdout : stderr);
        return args.help ? vdctl::kDone : vdctl::kUsage;
    }
    // Answered before the platform is set up, so help needs neither a device root nor a service.
    if (args.help) {
        vdctl::printUsage(command, stdout);
        return vdctl::kDone;
    }
    char cwd[4096];
    // Recorded before the platform setup below. If getcwd() fails, "." keeps relative names
    // usable.
    args.cwd = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
    host::initPlatformOrExit("vdctl");
    return command->run(args);
}
