// vdctl: a person's client of vd_service, the controlling service of a
// device root. It never talks to the daemon itself.
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/common/config_document.h"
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
    if (args.version) {
        printf("vdctl %s\n", VESTRAD_VERSION);
        return vdctl::kDone;
    }
    const vdctl::Command* command = nullptr;
    if (!args.command.empty()) {
        command = vdctl::findCommand(args.command);
        if (command == nullptr) {
            std::vector<std::string> names;
            for (const vdctl::Command& c : vdctl::commands())
                names.push_back(c.name);
            std::string nearest = vdcontrol::nearestName(args.command, names);
            vdctl::printError("unknown command \"" + args.command + "\"" +
                              (nearest.empty() ? "" : "; did you mean \"" + nearest + "\"?") +
                              " (see vdctl --help)");
            return vdctl::kUsage;
        }
    }
    if (command == nullptr) {
        vdctl::printUsage(nullptr, args.help ? stdout : stderr);
        return args.help ? vdctl::kDone : vdctl::kUsage;
    }
    if (args.help) {
        vdctl::printUsage(command, stdout);
        return vdctl::kDone;
    }
    char cwd[4096];
    args.cwd = getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : ".";
    // Help is read before a device is chosen.
    if (command->name != std::string("help"))
        host::initPlatformOrExit("vdctl");
    return command->run(args);
}
