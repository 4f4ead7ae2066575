/*
 * Copies the enabled entries of the module table while configMutex is held, so that callers can go
 * through the result and call into modules after the lock is released.
 */
#include "daemon/module_calls.h"

vd::Mutex moduleLifecycleMutex;

std::vector<Module*> enabledModules() {
    vd::LockGuard<vd::RecursiveMutex> lock(configMutex);
    std::vector<Module*> modules;
    for (auto& record : moduleTable) {
        if (isModuleEnabled(record.config))
            modules.push_back(record.module);
    }
    return modules;
}

std::vector<ModuleCall> enabledModuleCalls() {
    vd::LockGuard<vd::RecursiveMutex> lock(configMutex);
    std::vector<ModuleCall> calls;
    for (auto& record : moduleTable) {
        if (isModuleEnabled(record.config))
            calls.push_back(ModuleCall{record.module, record.config});
    }
    return calls;
}
