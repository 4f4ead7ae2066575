#include "modules/module_restart.h"

#include <utility>
#include <vector>

#include "logging/vlog.h"
#include "modules/module_table.h"
#include "modules/run_state.h"
#include "storage/file_read.h"

namespace {

// The flagged, enabled modules, read under the lock; the modules are called
// after it is released. Enabled is read afresh for every pass.
std::vector<HostedModule> flaggedEnabledModules(ModuleTable& modules)
        EXCLUDES(modules.configMutex) {
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    std::vector<HostedModule> flagged;
    for (auto& record : modules.records) {
        if (record.restartNeeded == 1 && isModuleEnabled(record.config))
            flagged.push_back(record.module);
    }
    return flagged;
}

// Clears every restart flag and copies the configuration of each flagged
// module that is enabled, in table order.
std::vector<ModuleCall> takeFlaggedForStart(ModuleTable& modules) EXCLUDES(modules.configMutex) {
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    std::vector<ModuleCall> calls;
    for (auto& record : modules.records) {
        if (record.restartNeeded != 1)
            continue;
        record.restartNeeded = 0;
        if (isModuleEnabled(record.config))
            calls.push_back(ModuleCall{record.module, record.config});
    }
    return calls;
}

}  // namespace

void restartModules(ModuleTable& modules) {
    VLOGD("restartModules():BEGIN");
    // Test and change in one step, so that only one caller restarts.
    if (!modules.runState.claimTransition(kRunning)) {
        VLOGI("vestrad is not running no need to restart modules");
        modules.runState.sendCurrentState();
        return;  // the flags wait for the next call while running
    }
    modules.runState.updateState("transition");
    {
        // The same lock as start, stop and the logcat monitor, so a restart
        // of the logcat module never interleaves with the monitor's.
        LifecycleHold held(modules.lifecycle);
        for (HostedModule& module : flaggedEnabledModules(modules))
            module.prestop(held);
        for (HostedModule& module : flaggedEnabledModules(modules))
            module.stop(held);
        for (ModuleCall& call : takeFlaggedForStart(modules))
            call.module.start(held, std::move(call.config));
    }

    modules.runState.updateState("running");
    VLOGD("restartModules():END");
}

void restartModulesWhileRunning(ModuleTable& modules) {
    if (modules.runState.load() == kRunning)
        restartModules(modules);
}

void moduleRestartNeeded(ModuleTable& modules, std::string path) {
    if (path.empty())
        return;
    // Never waits on a FIFO planted at the path.
    if (isFileExists(path))
        return;
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    for (auto& record : modules.records) {
        if (findEnableEntry(record.config) == nullptr)
            continue;
        VLOGD("vestrad::moduleRestartNeeded::config file not present");
        if (isModuleEnabled(record.config))
            record.restartNeeded = 1;
    }
}
