// Applying a configuration sent by the controlling service.
#include "config/config_set.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "config/config_defaults.h"
#include "config/config_document.h"
#include "config/config_files.h"
#include "config/config_send.h"
#include "config/config_update.h"
#include "config/config_validate.h"
#include "config/json_fields.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "modules/module_restart.h"
#include "modules/module_validation.h"
#include "modules/run_state.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/storage_root.h"

namespace {

// Everything but the restart; returns false when the document could not be
// used at all.
bool applyReceived(char* text) EXCLUDES(moduleLifecycleMutex, configFileMutex, configMutex) {
    // What did not arrive (the proxy's "Error" for a failed exchange, or
    // nothing) or is no UTF-8 JSON is no configuration to reset for.
    vd::JsonDocument received(parseReceivedConfig(text));
    if (received.get() == nullptr) {
        VLOGE("setConfig::no document to apply, the configuration stays as it was");
        return false;
    }
    int result = validateConfigDocument(received.get());
    VLOGD("validate returns %i", result);
    if (result != 0) {
        // Back to the defaults, then take what fits of the received document.
        resetAndUpdateConfig();
        char* defaults = getConfig();
        int again = validateConfig(defaults);
        free(defaults);
        if (again != 0) {
            VLOGE("There was an error with the loaded config.  Staying with current known "
                  "settings");
            return false;
        }
    }
    updateConfigDocument(received.get());
    moduleValConfig(1);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        if (internalSdChanged != 0) {
            for (auto& pair : moduleTable) {
                if (isModuleEnabled(pair.config))
                    pair.restartNeeded = 1;
            }
        }
    }
    StorageRoot storage = resolveStorageRoot(vd::daemonService());
    removeOtherModeLogs(vd::daemonService(), storage);
    const std::string& dir = storage.root;
    VLOGD("setConfig::c_storage_path == %s", dir.c_str());
    setprop("persist.sys.vd.storage_path", dir.c_str());
    if (runState.load() == kRunning)
        moduleRestartNeeded(vd::kInternalConfigPath);
    updateConfigDefault(false);
    updateConfigFile(getDefaultConfigFilePath().c_str());
    sendConfig();
    return true;
}

}  // namespace

bool setConfig(char* text) {
    VLOGD("setConfig:BEGIN");
    bool applied = applyReceived(text);
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        internalSdChanged = 0;
    }
    VLOGD("setConfig:END");
    return applied;
}
