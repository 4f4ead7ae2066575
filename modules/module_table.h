// The module table: the host's records of its modules, the locks over them
// and the run state.
#pragma once

#include <vector>

#include "base/thread_annotations.h"
#include "modules/Module"
#include "modules/module_host.h"
#include "modules/run_state.h"
#include "service/service_access.h"

// One record per module, owned by the table.
struct modulePair {
    HostedModule module;          // never freed
    Module::moduleConfig config;  // the module's configuration
    int restartNeeded;            // 1: a configuration change needs a restart
};

// A module and a copy of its configuration, taken under configMutex, so the
// module can then be called with only the lifecycle lock held.
struct ModuleCall {
    HostedModule module;
    Module::moduleConfig config;
};

// Built once by runDaemon (a test builds its own) and handed by reference to
// everything that calls a module or reads a setting.
class ModuleTable {
  public:
    explicit ModuleTable(vd::ServiceAccess& service);
    ModuleTable(const ModuleTable&) = delete;
    ModuleTable& operator=(const ModuleTable&) = delete;

    // The way to the controlling service of everything that works on the
    // table.
    vd::ServiceAccess& service;

    // Held around every module call. Start, stop and restartModules hold it
    // for their whole passes, and the logcat monitor for its
    // check-and-restart, so a restart decided while running can never land
    // after a stop has stopped the modules. Taken before configMutex, never
    // while it is held.
    LifecycleMutex lifecycle;

    // Guards the values of the records and everything built from them (the
    // configuration document, the restart flags). Held only for work in
    // memory: nothing that waits for another process, a module or the file
    // system runs under it (see ARCHITECTURE.md). Taken after the lifecycle
    // lock and the configuration store's file and send locks.
    vd::Mutex configMutex ACQUIRED_AFTER(lifecycle);

    // VestradModule first, the plug-ins by name, OneTouchModule last. Filled
    // on the main thread before any worker starts; its length never changes
    // after.
    std::vector<modulePair> records GUARDED_BY(configMutex);

    // 0 stopped, 1 running, 2 transition, and its reports to the service.
    RunState runState;

    // A module is never freed, refused ones included: a plug-in may still run
    // in its own. Told to leak checkers as kept on purpose.
    static Module* keep(Module* module);

    // Appends the record of `module`: its name from getName(), the host's
    // enable entry ("Enable Module", "boolean", "true") that every module is
    // offered before init, and a clear restart flag. The record is made with
    // the module calls it needs before configMutex is taken for the append.
    // False, and nothing appended, when the module gives no name.
    bool appendRecord(const LifecycleHold& held, HostedModule module) EXCLUDES(configMutex);
    // Calls init of record `index` on the module's own configuration and
    // puts what it declared into the table (unless init overran: the table
    // then keeps the enable entry alone).
    void initRecord(const LifecycleHold& held, size_t index) EXCLUDES(configMutex);

    // The number of records, and the module of record `index` with a copy of
    // its configuration (the table's length never changes once it is built).
    size_t count() EXCLUDES(configMutex);
    HostedModule moduleAt(size_t index) EXCLUDES(configMutex);
    ModuleCall callAt(size_t index) EXCLUDES(configMutex);
    // The enabled modules in table order.
    std::vector<HostedModule> enabledModules() EXCLUDES(configMutex);
    // The same, each with a copy of its configuration for start().
    std::vector<ModuleCall> enabledModuleCalls() EXCLUDES(configMutex);
};

// The first entry named "Enable Module" of type "boolean", or null.
Module::config* findEnableEntry(Module::moduleConfig& config);
// A module is enabled when that entry reads exactly "true".
bool isModuleEnabled(Module::moduleConfig& config);
