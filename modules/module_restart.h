// Keeping the modules in step with configuration changes.
#pragma once

#include <string>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Restarts the modules whose restart flag is set (while running).
void restartModules(ModuleTable& modules) EXCLUDES(modules.lifecycle, modules.configMutex);
// restartModules, when logging runs: what a caller does after a configuration
// change that asked for a restart.
void restartModulesWhileRunning(ModuleTable& modules)
        EXCLUDES(modules.lifecycle, modules.configMutex);
// Marks every enabled module for restart when `path` cannot be opened.
void moduleRestartNeeded(ModuleTable& modules, std::string path) EXCLUDES(modules.configMutex);
