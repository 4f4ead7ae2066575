// Loading the configuration file and merging it into the module table.
#pragma once

#include <atomic>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// What a load leaves its caller: the merge result after repair (0 or 1), and
// whether it marked modules for a restart, which the caller makes
// (restartModulesWhileRunning).
struct ConfigLoad {
    int result;
    bool restartNeeded;
};
ConfigLoad loadConfigFile(const char* path)
        EXCLUDES(moduleLifecycleMutex, configFileMutex, configMutex);

// Set when a Bluetooth snoop setting changed; reported to the service.
extern std::atomic<bool> snoopConfigChanged;
// Set by updateConfigDefault when it rewrote corrected values.
extern std::atomic<bool> configCorrected;
// Set by start() while it loads a OneTouch profile.
extern std::atomic<bool> oneTouchStartFlag;
