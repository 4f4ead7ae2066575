#include "config/log_folder_check.h"

#include <string.h>
#include <strings.h>

#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "modules/config_value.h"
#include "storage/log_folders.h"
#include "storage/path_checks.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"
#include "storage/text_cut.h"

namespace vd {

LogFolderContext readLogFolderContext(ServiceAccess& access) {
    LogFolderContext context;
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    context.root = storage.root;
    char storagePath[PROPERTY_VALUE_MAX];
    getprop(storagePath, "persist.sys.vd.storage_path", "UNKNOWN");
    context.secure = isTarvikSecureModeEnabled(access);
    // A root never written is the one the resolution answers for it, the
    // internal one: judged as a card's, every internal folder would look
    // foreign and be corrected on every walk.
    bool internal = strcmp(storagePath, kInternalRoot) == 0 || strcmp(storagePath, "UNKNOWN") == 0;
    context.depth = internal ? 1 : 2;
    return context;
}

bool isLogFolderSetting(const char* name) {
    return name != nullptr &&
           (strcasecmp(name, "Log Path") == 0 || strcasecmp(name, "Storage Directory") == 0);
}

LogFolderIssue checkLogFolder(const LogFolderContext& context, const char* value) {
    // A folder received from outside must not climb out of its root: such a
    // path is treated like one on another root.
    if (hasParentComponent(value))
        return LogFolderIssue::kForeignRoot;
    // With depth 2, "/storage/1A2B-3C4D/Tarvik/" gives "/storage/1A2B-3C4D/". An empty path, or
    // one with too few folders, gives "UNKNOWN", which equals no root and so counts as foreign.
    std::string prefix = substrNthPlace(value, "/", context.depth);
    if (strcasecmp(prefix.c_str(), context.root.c_str()) != 0)
        return LogFolderIssue::kForeignRoot;
    bool scoped = strstr(value, kScopedFolderMarker) != nullptr;
    if (context.secure && !scoped)
        return LogFolderIssue::kNotScoped;
    if (!context.secure && scoped)
        return LogFolderIssue::kScoped;
    return LogFolderIssue::kNone;
}

bool correctLogFolder(const LogFolderContext& context, const char* who, const char* moduleName,
                      Module::config& entry) {
    // The kind of issue selects only the log line; the three discrepancies share the repair after
    // the switch.
    switch (checkLogFolder(context, entry.currentValue)) {
        case LogFolderIssue::kNone:
            return false;
        case LogFolderIssue::kForeignRoot:
            VLOGI_WHEN_DEBUGGING(
                    "%s::log path discrepancy found::ext and internal sdcard diff, get new path",
                    who);
            break;
        case LogFolderIssue::kNotScoped:
            VLOGI_WHEN_DEBUGGING(
                    "%s::log path discrepancy found::secure true but path is not scoped path, get "
                    "new path",
                    who);
            break;
        case LogFolderIssue::kScoped:
            VLOGI_WHEN_DEBUGGING(
                    "%s::log path discrepancy found::secure false but path has scoped path, get "
                    "new "
                    "path",
                    who);
            break;
    }
    // Root and mode come from the context, so the storage root is not resolved again while the
    // caller holds configMutex.
    storeValue(entry.currentValue, correctedLogPath(context.root, context.secure, moduleName));
    return true;
}

}  // namespace vd
