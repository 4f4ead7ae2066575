// The host's records of its modules.
#pragma once

#include <vector>

#include "base/thread_annotations.h"
#include "modules/Module"
#include "modules/module_host.h"

// Guards the values of the module table and everything built from them (the
// configuration document, the restart flags, the configuration flags). Held
// only for work in memory: nothing that waits for another process, a module
// or the file system runs under it (see ARCHITECTURE.md). Taken after
// moduleLifecycleMutex, configFileMutex and the send lock of sendConfig.
extern vd::Mutex configMutex ACQUIRED_AFTER(moduleLifecycleMutex);

// Held by every writer of a configuration file from the build of its
// document to the end of its writes, so the files are written in the order
// the documents were built. Nothing that waits for another process runs
// under it either.
extern vd::Mutex configFileMutex ACQUIRED_BEFORE(configMutex);

// One record per module, owned by the host.
struct modulePair {
    HostedModule module;          // never freed
    Module::moduleConfig config;  // the module's configuration
    int restartNeeded;            // 1: a configuration change needs a restart
};

// VestradModule first, the plug-ins by name, OneTouchModule last. Filled on
// the main thread before any worker starts; its length never changes after.
extern std::vector<modulePair> moduleTable GUARDED_BY(configMutex);

// Appends the record of `module`: its name from getName(), the host's enable
// entry ("Enable Module", "boolean", "true") that every module is offered
// before init, and a clear restart flag. The record is made with the module
// calls it needs before configMutex is taken for the append. False, and
// nothing appended, when the module gives no name.
bool appendModuleRecord(HostedModule module) REQUIRES(moduleLifecycleMutex) EXCLUDES(configMutex);

// Calls init of record `index` on the module's own configuration and puts
// what it declared into the table (unless init overran: the table then keeps
// the enable entry alone).
void initModuleRecord(size_t index) REQUIRES(moduleLifecycleMutex) EXCLUDES(configMutex);

// The first entry named "Enable Module" of type "boolean", or null.
Module::config* findEnableEntry(Module::moduleConfig& config);
// A module is enabled when that entry reads exactly "true".
bool isModuleEnabled(Module::moduleConfig& config);

// A module and a copy of its configuration, taken under configMutex, so the
// module can then be called with only the lifecycle lock held.
struct ModuleCall {
    HostedModule module;
    Module::moduleConfig config;
};

// The number of records, and the module of record `index` with a copy of its
// configuration (the table's length never changes once it is built).
size_t moduleCount() EXCLUDES(configMutex);
HostedModule moduleAt(size_t index) EXCLUDES(configMutex);
ModuleCall moduleCallAt(size_t index) EXCLUDES(configMutex);
// The enabled modules in table order.
std::vector<HostedModule> enabledModules() EXCLUDES(configMutex);
// The same, each with a copy of its configuration for start().
std::vector<ModuleCall> enabledModuleCalls() EXCLUDES(configMutex);
