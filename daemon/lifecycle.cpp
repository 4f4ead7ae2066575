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
void loadOneTouchProfile(ConfigStore& store) {
    std::string profile = copyOneTouchConfigFilePath(store.service, store.fileMutex);
    VLOGI("start()::Zq OneTouch is enabled::file to pick == %s", profile.c_str());
    LoadOptions options;
    options.oneTouchPrecedence = true;
    // The run state is 2 here: the load restarts no module.
    loadConfigFile(store, vd::kInternalConfigPath, options);
    updateConfigDefault(store, true);
}

}  // namespace

void start(ConfigStore& store) {
    VLOGD("start():BEGIN");
    ModuleTable& modules = store.modules;
    // Claiming the transition is the test: only one caller can win it.
    if (!modules.runState.claimTransition(kStopped)) {
        VLOGI("vestrad is running or transitioning no need to start");
        modules.runState.sendCurrentState();
        return;
    }
    modules.runState.updateState("transition");
    setprop(kAutostartProperty, "true");
    if (isZqOneTouchModeEnabled())
        loadOneTouchProfile(store);
    {
        LifecycleHold held(store.modules.lifecycle);
        for (ModuleCall& call : store.modules.enabledModuleCalls())
            call.module.start(held, std::move(call.config));
    }
    modules.runState.updateState("running");
    readWriteZqState(true, true);
    VLOGD("start():END");
}

void stop(ModuleTable& modules) {
    VLOGD("stop():BEGIN");
    // The WLAN log is handed over on every stop request, whatever the state.
    checkAndCopyBrelixFile(modules.service, kWlanLog);
    if (!modules.runState.claimTransition(kRunning)) {
        VLOGI("vestrad is stopped or transitioning no need to stop");
        modules.runState.sendCurrentState();
        return;
    }
    setprop(kAutostartProperty, "false");
    modules.runState.updateState("transition");
    {
        LifecycleHold held(modules.lifecycle);
        // Every module is pre-stopped before any is stopped; the modules that
        // got prestop are the ones that get stop.
        std::vector<HostedModule> enabled = modules.enabledModules();
        for (HostedModule& module : enabled)
            module.prestop(held);
        for (HostedModule& module : enabled)
            module.stop(held);
    }
    modules.runState.updateState("stopped");
    readWriteZqState(true, false);
    VLOGD("stop():END");
}
