// The logcat monitor: restarts the logcat module when its log stream ended.
#include "daemon/logcat_monitor.h"

#include <string.h>

#include <stddef.h>

#include <utility>

#include "base/stop_flag.h"
#include "host/clock.h"
#include "logging/vlog.h"
#include "modules/module_table.h"

namespace {

constexpr char kLogcatModule[] = "LogcatModule";
constexpr int kRoundSeconds = 60;

// From `cursor` on, the first "LogcatModule" record that has an enable entry
// (a record's name is its module's getName() text). The cursor stays on it
// (or at the end of the table); true when it is enabled.
bool findLogcatModule(ModuleTable& modules, size_t& cursor, HostedModule& module)
        EXCLUDES(modules.configMutex) {
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    for (; cursor < modules.records.size(); ++cursor) {
        modulePair& record = modules.records[cursor];
        if (strcmp(record.config.name, kLogcatModule) != 0 ||
            findEnableEntry(record.config) == nullptr) {
            continue;
        }
        module = record.module;
        return isModuleEnabled(record.config);
    }
    module = HostedModule();
    return false;
}

Module::moduleConfig configCopy(ModuleTable& modules, size_t cursor) EXCLUDES(modules.configMutex) {
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    return modules.records[cursor].config;
}

}  // namespace

void monitorEOF(ModuleTable& modules) {
    VLOGD("vestrad::monitorEOF::BEGIN");
    if (stopFlag.load() != 0)
        return;
    size_t cursor = 0;
    bool enabled = false;
    HostedModule module;
    for (;;) {
        // Once found enabled, the enable entry is read again only after a
        // restart.
        if (!enabled)
            enabled = findLogcatModule(modules, cursor, module);
        if (enabled) {
            // The state is tested and the restart made under the lifecycle
            // lock, so a stop on another thread waits for the restart and
            // then stops the module again.
            LifecycleHold held(modules.lifecycle);
            if (modules.runState.load() == kRunning && module.logcatEOFStatus(held) != 0) {
                VLOGI("vestrad::EOF! detected, starting counter measures to restart Logcat "
                      "module");
                module.prestop(held);
                module.stop(held);
                module.start(held, configCopy(modules, cursor));
                enabled = false;
            }
        }
        host::sleepSeconds(kRoundSeconds);
        if (stopFlag.load() != 0)
            return;
    }
}
