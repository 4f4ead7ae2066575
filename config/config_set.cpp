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
bool applyReceived(ConfigStore& store, char* text)
        EXCLUDES(store.modules.lifecycle, store.fileMutex, store.modules.configMutex) {
    // What did not arrive (the proxy's "Error" for a failed exchange, or
    // nothing) or is no UTF-8 JSON is no configuration to reset for.
    vd::JsonDocument received(parseReceivedConfig(text));
    if (received.get() == nullptr) {
        VLOGE("setConfig::no document to apply, the configuration stays as it was");
        return false;
    }
    int result = validateConfigDocument(store.modules, received.get());
    VLOGD("validate returns %i", result);
    if (result != 0) {
        // Back to the defaults, then take what fits of the received document.
        resetAndUpdateConfig(store);
        char* defaults = getConfig(store);
        int again = validateConfig(store.modules, defaults);
        free(defaults);
        if (again != 0) {
            VLOGE("There was an error with the loaded config.  Staying with current known "
                  "settings");
            return false;
        }
    }
    bool internalSdChanged = updateConfigDocument(store, received.get());
    moduleValConfig(store.modules, 1);
    if (internalSdChanged) {
        vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
        for (auto& pair : store.modules.records) {
            if (isModuleEnabled(pair.config))
                pair.restartNeeded = 1;
        }
    }
    StorageRoot storage = resolveStorageRoot(store.service);
    removeOtherModeLogs(store.service, storage);
    const std::string& dir = storage.root;
    VLOGD("setConfig::c_storage_path == %s", dir.c_str());
    setprop("persist.sys.vd.storage_path", dir.c_str());
    if (store.modules.runState.load() == kRunning)
        moduleRestartNeeded(store.modules, vd::kInternalConfigPath);
    updateConfigDefault(store, false);
    updateConfigFile(store, getDefaultConfigFilePath(store.service).c_str());
    sendConfig(store);
    return true;
}

}  // namespace

bool setConfig(ConfigStore& store, char* text) {
    VLOGD("setConfig:BEGIN");
    bool applied = applyReceived(store, text);
    // A refused document is answered too: the service waits for the
    // document that ends every exchange, and gets the one kept.
    if (!applied)
        sendConfig(store);
    VLOGD("setConfig:END");
    return applied;
}
