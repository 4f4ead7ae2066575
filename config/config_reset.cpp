// The command "reset_to_default": every setting back to its default.
#include "config/config_reset.h"

#include <string.h>
#include <strings.h>

#include "config/after_unlock.h"
#include "config/config_files.h"
#include "config/config_send.h"
#include "logging/vlog.h"
#include "modules/config_value.h"
#include "storage/properties.h"

namespace {

// Writes the default as well as the current value, so a default that was altered at run time is
// replaced here instead of being copied into the setting.
void force(Module::config& entry, const char* value) {
    vd::storeValue(entry.defaultValue, value);
    vd::storeValue(entry.currentValue, value);
}

// The daemon's own settings: three are forced, the others keep their values.
// The service call and the property writes run after the lock.
void resetDaemonSetting(vd::AfterUnlock& after, Module::config& entry,
                        const android::sp<Ivd_service>& service) {
    if (strcasecmp(entry.name, "Enable notifications") == 0) {
        // With no service nothing is queued, yet the entry is still forced. The lambda captures
        // the pointer by value, so it holds its own reference until the action runs.
        if (service != nullptr)
            after.add([service] { service->enableNotification(true); });
        force(entry, "true");
    } else if (strcasecmp(entry.name, "Enable debug logs") == 0) {
        after.add([] { setprop("persist.sys.vd.debug_log", "false"); });
        force(entry, "false");
    } else if (strcasecmp(entry.name, "Enable internal sdcard only") == 0) {
        after.add([] { setprop("persist.sys.vd.internal_sd", "false"); });
        force(entry, "false");
    }
}

void resetModuleSetting(vd::AfterUnlock& after, modulePair& pair, Module::config& entry,
                        const android::sp<Ivd_service>& service) {
    if (strcmp(pair.config.name, "BTSnoopLogModule") == 0 &&
        strcmp(entry.name, "Enable Module") == 0) {
        // The decision reads the value from before the reset: "true" queues a stop, anything else
        // just logs. The store at the end of the function must therefore stay last, or the default
        // would decide.
        if (strcmp(entry.currentValue, "true") == 0) {
            after.add([service] {
                if (service != nullptr) {
                    service->stopBTSnoop();
                    VLOGD("resetToDefault: stopBTSnoop() called successfully");
                } else {
                    VLOGE("resetToDefault: Failed to obtain a handle on vd_service");
                }
            });
        } else {
            VLOGD("resetToDefault: BT Snoop is already disabled");
        }
    }
    vd::storeValue(entry.currentValue, entry.defaultValue);
}

}  // namespace

void resetToDefault(ConfigStore& store) {
    VLOGD("resetToDefault::start");
    // Its absence is reported where the service is needed.
    android::sp<Ivd_service> service = store.service.serviceOrLog(nullptr);
    vd::AfterUnlock after;
    {
        vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
        for (auto& pair : store.modules.records) {
            bool daemon = strcmp(pair.config.name, "Tarvik Settings") == 0;
            for (auto& entry : pair.config.configs) {
                if (daemon)
                    resetDaemonSetting(after, entry, service);
                else
                    resetModuleSetting(after, pair, entry, service);
            }
        }
    }
    after.run();
    bool ok = updateConfigFile(store, getDefaultConfigFilePath(store.service).c_str());
    VLOGD("updateConfigDefault::isConfigUpdated == %d", ok ? 1 : 0);
    sendConfig(store);
    if (service != nullptr)
        service->updateResetToDefaultStatus(true);
    else
        VLOGE("Failed to obtain a handle on vd_service");
    VLOGD("resetToDefault::finish");
}
