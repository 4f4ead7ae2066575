// Applying a received document to the module table, position by position.
#include "config/config_update.h"

#include <jansson.h>
#include <string.h>

#include "config/after_unlock.h"
#include "config/json_fields.h"
#include "config/snoop_change.h"
#include "logging/vlog.h"
#include "modules/config_value.h"

namespace {

void noteSnoopChange(ConfigStore& store, vd::AfterUnlock& after, modulePair& pair,
                     Module::config& entry) {
    if (strcmp(entry.name, "Enable Module") == 0) {
        Module::config* enable = findEnableEntry(pair.config);
        if (enable != nullptr) {
            bool was = strcmp(enable->currentValue, "true") == 0;
            VLOGD("updateConfig() BTSnooplog - MODULE_CONFIG_ENABLE enable: %d", was ? 1 : 0);
            if (!was) {
                vd::reportSnoopChange(
                        store, after,
                        "updateConfig() BTSnooplog - MODULE_CONFIG_ENABLE - CHANGED TO "
                        "ENABLED",
                        pair.config.name);
            } else {
                VLOGD("updateConfig() BTSnooplog - MODULE_CONFIG_ENABLE - CHANGED TO DISABLED");
                vd::stopSnoopAfterUnlock(store.service, after);
            }
        }
    }
    if (strcmp(entry.name, "Log path") == 0)
        vd::reportSnoopChange(store, after, "updateConfig() MODULE_SNOOPLOG_LOGPATH - CHANGED",
                              pair.config.name);
    else if (strcmp(entry.name, "Choose Log Filter") == 0)
        vd::reportSnoopChange(store, after, "updateConfig() MODULE_SNOOPLOG_LOGFILTER_KEY-CHANGED",
                              pair.config.name);
}

}  // namespace

// Takes every value that sits at its entry's place; anything else in the
// document (a missing module, a shorter array, a value that is no string)
// leaves the entry as it is.
bool updateConfig(ConfigStore& store, char* text) {
    vd::JsonDocument document(text != nullptr ? json_loads(text, 0, nullptr) : nullptr);
    return updateConfigDocument(store, document.get());
}

bool updateConfigDocument(ConfigStore& store, json_t* document) {
    VLOGD("updateConfig:BEGIN");
    bool internalSdChanged = false;
    vd::AfterUnlock after;
    {
        vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
        store.snoopChanged.store(false);
        for (auto& pair : store.modules.records) {
            json_t* module = json_object_get(document, pair.config.name);
            VLOGD("module is %s", pair.config.name);
            json_t* settings = json_object_get(module, "settings");
            bool snoop = strcmp(pair.config.name, "BTSnoopLogModule") == 0;
            for (size_t i = 0; i < pair.config.configs.size(); ++i) {
                Module::config& entry = pair.config.configs[i];
                const char* value = vd::stringMember(json_array_get(settings, i), "value");
                if (value == nullptr || strcmp(value, entry.currentValue) == 0)
                    continue;
                if (strcmp(entry.name, "Enable internal sdcard only") == 0)
                    internalSdChanged = true;
                if (snoop)
                    noteSnoopChange(store, after, pair, entry);
                pair.restartNeeded = 1;
                vd::storeValue(entry.currentValue, value);
            }
        }
    }
    after.run();
    VLOGD("updateConfig :END");
    return internalSdChanged;
}
