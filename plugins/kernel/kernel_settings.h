// The settings of the kernel module, with the limits the daemon holds for
// their names.
#pragma once

#include <string>
#include <vector>

#include "Module"
#include "support/settings.h"

namespace vdkernel {

struct Settings {
    int fileSizeMb;            // largest size of one file
    int intervalSeconds;       // how long stored lines may stay unsynced
    int fileCount;             // files kept, the current one included
    int stampIntervalSeconds;  // time between two marker lines
    std::string folder;        // "Log Path" relative to the device root, ending in "/"
};

void declareSettings(Module& module, Module::moduleConfig& config);
Settings readSettings(const Module::moduleConfig& config);
// Refuses every value that cannot be used (see vdplugin::judge).
void checkSettings(Module::moduleConfig& config, vdplugin::AcceptedValues& accepted,
                   std::vector<std::string>& problems);

}  // namespace vdkernel
