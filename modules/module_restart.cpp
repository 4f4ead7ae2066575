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
std::vector<HostedModule> flaggedEnabledModules() EXCLUDES(configMutex) {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    std::vector<HostedModule> modules;
    for (auto& record : moduleTable) {
        if (record.restartNeeded == 1 && isModuleEnabled(record.config))
            modules.push_back(record.module);
    }
    return modules;
}

// Clears every restart flag and copies the configuration of each flagged
// module that is enabled, in table order.
std::vector<ModuleCall> takeFlaggedForStart() EXCLUDES(configMutex) {
    vd::LockGuard<vd::Mutex> lock(configMutex);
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
        for (HostedModule& module : flaggedEnabledModules())
            module.prestop();
        for (HostedModule& module : flaggedEnabledModules())
            module.stop();
        for (ModuleCall& call : takeFlaggedForStart())
            call.module.start(std::move(call.config));
    }

    updateState("running");
    VLOGD("restartModules():END");
}

void restartModulesWhileRunning() {
    if (runState.load() == kRunning)
        restartModules();
}

void moduleRestartNeeded(std::string path) {
    if (path.empty())
        return;
    // Never waits on a FIFO planted at the path.
    if (isFileExists(path))
        return;
    vd::LockGuard<vd::Mutex> lock(configMutex);
    for (auto& record : moduleTable) {
        if (findEnableEntry(record.config) == nullptr)
            continue;
        VLOGD("vestrad::moduleRestartNeeded::config file not present");
        if (isModuleEnabled(record.config))
            record.restartNeeded = 1;
    }
}
