// The host's records of its modules.
#pragma once

#include <vector>

#include "host/thread_annotations.h"
#include "modules/Module"

// One record per module, owned by the host.
struct modulePair {
    Module* module;               // never freed
    Module::moduleConfig config;  // the module's configuration
    int restartNeeded;            // 1: a configuration change needs a restart
};

// Guards the values of the module table (and everything built from them:
// the configuration document, the restart flags). Recursive, because the
// configuration operations call one another. Never held while a module's
// start, prestop or stop runs; take it before the send lock of sendConfig.
extern vd::RecursiveMutex configMutex;

// VestradModule first, the plug-ins by name, OneTouchModule last. Filled on
// the main thread before any worker starts; its length never changes after.
extern std::vector<modulePair> moduleTable GUARDED_BY(configMutex);

// Appends the record of `module`: its name from getName(), the host's enable
// entry ("Enable Module", "boolean", "true") that every module is offered
// before init, and a clear restart flag.
void appendModuleRecord(Module* module) REQUIRES(configMutex);

// The first entry named "Enable Module" of type "boolean", or null.
Module::config* findEnableEntry(Module::moduleConfig& config);
// A module is enabled when that entry reads exactly "true".
bool isModuleEnabled(Module::moduleConfig& config);

// A module and a copy of its configuration, taken under configMutex, so the
// module can then be called without the lock.
struct ModuleCall {
    Module* module;
    Module::moduleConfig config;
};
