#include "modules/module_restart.h"

#include <utility>
#include <vector>

#include "daemon/module_calls.h"
#include "daemon/run_state.h"
#include "daemon/vlog.h"
#include "modules/module_table.h"
#include "storage/system_helpers.h"

namespace {

// The flagged, enabled modules, read under the lock; the modules are called
// after it is released. Enabled is read afresh for every pass.
std::vector<Module*> flaggedEnabledModules() {
    vd::LockGuard<vd::RecursiveMutex> lock(configMutex);
    std::vector<Module*> modules;
    for (auto& record : moduleTable) {
        if (record.restartNeeded == 1 && isModuleEnabled(record.config))
            modules.push_back(record.module);
    }
    return modules;
}

// Clears every restart flag and copies the configuration of each flagged
// module that is enabled, in table order.
std::vector<ModuleCall> takeFlaggedForStart() {
    vd::LockGuard<vd::RecursiveMutex> lock(configMutex);
    std::vector<ModuleCall> calls;
    for (auto& record : moduleTable) {
        if (record.restartNeeded != 1)
            continue;
        record.restartNeeded = 0;
        if (isModuleEnabled(record.config))
            calls.push_back(ModuleCall{record.module, record.config});
    }
    return calls;
}

}  // namespace

void restartModules() {
    VLOGD("restartModules():BEGIN");
    // Test and change in one step, so that only one caller restarts.
    int expected = kRunning;
    if (!runState.compare_exchange_strong(expected, kTransition)) {
        VLOGI("vestrad is not running no need to restart modules");
        sendCurrentState();
        return;  // the flags wait for the next call while running
    }
    updateState("transition");
    {
        // The same lock as start, stop and the logcat monitor, so a restart
        // of the logcat module never interleaves with the monitor's.
        vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
        for (Module* module : flaggedEnabledModules())
            module->prestop();
        for (Module* module : flaggedEnabledModules())
            module->stop();
        for (ModuleCall& call : takeFlaggedForStart())
            call.module->start(std::move(call.config));
    }

    updateState("running");
    VLOGD("restartModules():END");
}

void moduleRestartNeeded(std::string path) {
    if (path.empty())
        return;
    // Never waits on a FIFO planted at the path.
    if (isFileExists(path))
        return;
    vd::LockGuard<vd::RecursiveMutex> lock(configMutex);
    for (auto& record : moduleTable) {
        if (findEnableEntry(record.config) == nullptr)
            continue;
        VLOGD("vestrad::moduleRestartNeeded::config file not present");
        if (isModuleEnabled(record.config))
            record.restartNeeded = 1;
    }
}
