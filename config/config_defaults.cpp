// Correcting log folders and over-long logcat filters after a change.

#include <string.h>

#include <string>

#include "config/config_files.h"
#include "config/config_loader.h"
#include "config/config_send.h"
#include "config/log_folder_check.h"
#include "logging/vlog.h"
#include "modules/config_value.h"
#include "modules/run_state.h"
#include "service/service_access.h"
#include "storage/card_scan.h"
#include "storage/file_read.h"
#include "storage/paths.h"
#include "storage/storage_root.h"
#include "storage/text_cut.h"

namespace {

// Shortest length that is cut: a filter of 3999 characters stays as it is, one of 4000 goes
// through truncateFilter.
constexpr size_t kFilterLimit = 4000;

// Held in place, so the table is read-only data.
constexpr char kFilters[][20] = {"Main log filter",   "Event log filter", "Radio log filter",
                                 "System log filter", "Crash log filter", "Combined log filter"};

bool isLogcatFilter(const char* name) {
    for (const char* filter : kFilters) {
        if (strcmp(name, filter) == 0)
            return true;
    }
    return false;
}

// Returns true when the stored value was replaced. The entry belongs to the module table, so the
// caller must hold configMutex.
bool correctFilter(Module::config& entry) {
    size_t length = strlen(entry.currentValue);
    VLOGD("updateConfigDefault::Filter length == %d", static_cast<int>(length));
    if (length < kFilterLimit)
        return false;
    VLOGI("updateConfigDefault::Filter size has exceeded max filter size, current value is ");
    vd::storeValue(entry.currentValue, truncateFilter(entry.currentValue, kFilterLimit));
    VLOGD("updateConfigDefault::filter updated with == %s", entry.currentValue);
    return true;
}

bool cardPresent(vd::ServiceAccess& access) {
    android::sp<Ivd_service> service = access.serviceOrLog(nullptr);
    if (service != nullptr)
        return service->isSDcardPresent() != 0;
    std::string card;
    return isExternalSDCardPresentAndReturnPath(card);
}

// Rewrites the card's copy (when the logs go to the card) and the internal
// file, and sends the document.
void rewriteCorrected(ConfigStore& store, const std::string& root)
        EXCLUDES(store.modules.configMutex) {
    bool present = cardPresent(store.service);
    bool internalOnly = isInternalSDcardLoggingEnabled();
    VLOGI("updateConfigDefault::is ext sdcard present == %d, isinternalSD option enable == %d",
          present ? 1 : 0, internalOnly ? 1 : 0);
    if (present && !isInternalSDcardLoggingEnabled()) {
        VLOGD("updateConfigDefault:load config from external storage");
        bool onCard = root.rfind(vd::kStorageFolder, 0) == 0;
        VLOGD("updateConfigDefault:is ext config file present :: %d ", onCard ? 1 : 0);
        if (onCard) {
            std::string cardFile = root + vd::kNormalModeFolder + vd::kConfigFileName;
            if (!isFileExists(cardFile))
                checkAndCreateConfigFile(store, cardFile.c_str());
            VLOGI("updateConfigDefault:ext config file path :: %s ", cardFile.c_str());
            if (isFileExists(cardFile))
                updateConfigFile(store, cardFile.c_str());
        }
    }
    if (!isFileExists(vd::kInternalConfigPath))
        checkAndCreateConfigFile(store, vd::kInternalConfigPath);
    updateConfigFile(store, vd::kInternalConfigPath);
    sendConfig(store);
}

}  // namespace

bool updateConfigDefault(ConfigStore& store, bool changed) {
    VLOGI_WHEN_DEBUGGING("updateConfigDefault:update current and default configs");
    vd::LogFolderContext context = vd::readLogFolderContext(store.service);
    {
        vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
        bool running = store.modules.runState.load() == kRunning;
        for (auto& pair : store.modules.records) {
            bool logcat = strcmp(pair.config.name, "LogcatModule") == 0;
            for (auto& entry : pair.config.configs) {
                if (vd::isLogFolderSetting(entry.name)) {
                    VLOGD("updateConfigDefault::s_default_path == %s", context.root.c_str());
                    if (vd::correctLogFolder(context, "updateConfigDefault", pair.config.name,
                                             entry))
                        changed = true;
                }
                if (logcat && isLogcatFilter(entry.name) && correctFilter(entry))
                    changed = true;
            }
            // Once something changed, this module and every later one are marked.
            if (changed && running)
                pair.restartNeeded = 1;
        }
    }
    VLOGI_WHEN_DEBUGGING("updateConfigDefault:log path status  == %d", changed ? 1 : 0);
    if (changed)
        rewriteCorrected(store, context.root);
    VLOGD("updateConfigDefault:done update current and default configs");
    return changed;
}
