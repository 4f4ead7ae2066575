// Calling the enabled modules without holding the configuration lock.
#pragma once

#include <vector>

#include "host/thread_annotations.h"
#include "modules/module_table.h"

// Held by start and stop around their module passes and by the logcat
// monitor around its check-and-restart, so a restart decided while running
// can never land after a stop has stopped the modules.
extern vd::Mutex moduleLifecycleMutex;

// The enabled modules in table order, read under configMutex.
std::vector<Module*> enabledModules();
// The same, each with a copy of its configuration for start().
std::vector<ModuleCall> enabledModuleCalls();
