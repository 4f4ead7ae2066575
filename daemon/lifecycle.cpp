// Starting and stopping logging as a whole.
#include "daemon/lifecycle.h"

#include <string>
#include <utility>
#include <vector>

#include "config/config_defaults.h"
#include "config/config_loader.h"
#include "daemon/running_state_file.h"
#include "logging/vlog.h"
#include "modules/module_table.h"
#include "modules/onetouch.h"
#include "modules/run_state.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "watchers/brelix_handover.h"

namespace {

constexpr char kAutostartProperty[] = "persist.sys.vd.autostart";
constexpr char kWlanLog[] = "/data/misc/wifi/brelix.txt";

// Copies the chosen OneTouch profile over the configuration file and loads it
// with the profile's choices taking precedence over the file.
void loadOneTouchProfile() {
    oneTouchStartFlag = true;
    std::string profile = copyOneTouchConfigFilePath();
    VLOGI("start()::Zq OneTouch is enabled::file to pick == %s", profile.c_str());
    // The run state is 2 here: the load restarts no module.
    loadConfigFile(vd::kInternalConfigPath);
    updateConfigDefault(true);
    oneTouchStartFlag = false;
}

}  // namespace

void start() {
    VLOGD("start():BEGIN");
    // Claiming the transition is the test: only one caller can win it.
    int expected = kStopped;
    if (!runState.compare_exchange_strong(expected, kTransition)) {
        VLOGI("vestrad is running or transitioning no need to start");
        sendCurrentState();
        return;
    }
    updateState("transition");
    setprop(kAutostartProperty, "true");
    if (isZqOneTouchModeEnabled())
        loadOneTouchProfile();
    {
        vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
        for (ModuleCall& call : enabledModuleCalls())
            call.module.start(std::move(call.config));
    }
    updateState("running");
    readWriteZqState(true, true);
    VLOGD("start():END");
}

void stop() {
    VLOGD("stop():BEGIN");
    // The WLAN log is handed over on every stop request, whatever the state.
    checkAndCopyBrelixFile(kWlanLog);
    int expected = kRunning;
    if (!runState.compare_exchange_strong(expected, kTransition)) {
        VLOGI("vestrad is stopped or transitioning no need to stop");
        sendCurrentState();
        return;
    }
    setprop(kAutostartProperty, "false");
    updateState("transition");
    {
        vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
        // Every module is pre-stopped before any is stopped; the modules that
        // got prestop are the ones that get stop.
        std::vector<HostedModule> modules = enabledModules();
        for (HostedModule& module : modules)
            module.prestop();
        for (HostedModule& module : modules)
            module.stop();
    }
    updateState("stopped");
    readWriteZqState(true, false);
    VLOGD("stop():END");
}
