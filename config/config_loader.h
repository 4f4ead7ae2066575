// Loading the configuration file and merging it into the module table.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

// What a caller tells a load.
struct LoadOptions {
    // The OneTouch profile's choices ("persist.sys.vd.one_touch_module_time")
    // take precedence over the file's: the load of a profile at start.
    bool oneTouchPrecedence = false;
    // The caller has just rewritten corrected values (updateConfigDefault):
    // a load that finds nothing new still asks for the restart.
    bool correctedBefore = false;
};

// What a load leaves its caller: the merge result after repair (0 or 1), and
// whether it marked modules for a restart, which the caller makes
// (restartModulesWhileRunning).
struct ConfigLoad {
    int result;
    bool restartNeeded;
};
ConfigLoad loadConfigFile(ConfigStore& store, const char* path, LoadOptions options = {})
        EXCLUDES(store.modules.lifecycle, store.fileMutex, store.modules.configMutex);
