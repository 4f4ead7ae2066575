// The command "reset_to_default": every setting back to its default.
#include <string.h>
#include <strings.h>

#include "config/config_defaults.h"
#include "config/config_exchange.h"
#include "config/config_files.h"
#include "config/config_lock.h"
#include "config/service_handle.h"
#include "daemon/vlog.h"
#include "modules/config_value.h"
#include "storage/system_helpers.h"

namespace {

void force(Module::config& entry, const char* value) {
    vd::storeValue(entry.defaultValue, value);
    vd::storeValue(entry.currentValue, value);
}

// The daemon's own settings: three are forced, the others keep their values.
void resetDaemonSetting(Module::config& entry, const android::sp<Ivd_service>& service) {
    if (strcasecmp(entry.name, "Enable notifications") == 0) {
        if (service != nullptr)
            service->enableNotification(true);
        force(entry, "true");
    } else if (strcasecmp(entry.name, "Enable debug logs") == 0) {
        setprop("persist.sys.vd.debug_log", "false");
        force(entry, "false");
    } else if (strcasecmp(entry.name, "Enable internal sdcard only") == 0) {
        setprop("persist.sys.vd.internal_sd", "false");
        force(entry, "false");
    }
}

void resetModuleSetting(modulePair& pair, Module::config& entry,
                        const android::sp<Ivd_service>& service) {
    if (strcmp(pair.config.name, "BTSnoopLogModule") == 0 &&
        strcmp(entry.name, "Enable Module") == 0) {
        if (strcmp(entry.currentValue, "true") == 0) {
            if (service != nullptr) {
                service->stopBTSnoop();
                VLOGD("resetToDefault: stopBTSnoop() called successfully");
            } else {
                VLOGE("resetToDefault: Failed to obtain a handle on vd_service");
            }
        } else {
            VLOGD("resetToDefault: BT Snoop is already disabled");
        }
    }
    vd::storeValue(entry.currentValue, entry.defaultValue);
}

}  // namespace

void resetToDefault() {
    VLOGD("resetToDefault::start");
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    {
        vd::ConfigLock lock(configMutex);
        for (auto& pair : moduleTable) {
            bool daemon = strcmp(pair.config.name, "Tarvik Settings") == 0;
            for (auto& entry : pair.config.configs) {
                if (daemon)
                    resetDaemonSetting(entry, service);
                else
                    resetModuleSetting(pair, entry, service);
            }
        }
        bool ok = updateConfigFile(getDefaultConfigFilePath().c_str());
        VLOGD("updateConfigDefault::isConfigUpdated == %d", ok ? 1 : 0);
        sendConfig();
    }
    if (service != nullptr)
        service->updateResetToDefaultStatus(true);
    else
        VLOGE("Failed to obtain a handle on vd_service");
    VLOGD("resetToDefault::finish");
}
