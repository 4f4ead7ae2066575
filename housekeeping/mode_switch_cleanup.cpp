#include "housekeeping/mode_switch_cleanup.h"

#include <string>

#include "host/properties.h"
#include "housekeeping/remove_all.h"
#include "housekeeping/unsecure_log_data.h"
#include "logging/vlog.h"
#include "storage/card_root.h"
#include "storage/checks.h"
#include "storage/paths.h"

namespace {

// From this API level on, normal-mode logs are left in place.
constexpr int kKeepNormalLogsApiLevel = 35;

bool cardIsPresent(vd::ServiceAccess& access) {
    android::sp<Ivd_service> service = access.serviceOrLog(nullptr);
    return service != nullptr && service->isSDcardPresent() == 1;
}

// The storage that `root` is not: "/sdcard/" for a card root, the card (when
// the service reports one) for "/sdcard/". Empty when there is none.
std::string otherStorage(vd::ServiceAccess& access, const std::string& root) {
    if (root != vd::kInternalRoot)
        return vd::kInternalRoot;
    return cardIsPresent(access) ? getSDCARD_path(access) : std::string();
}

// Runs `clean` on `sub` below `root` and below the other storage, each
// folder only when it is there. The card is asked anew on each call: it may
// have come or gone in between.
void cleanOnBothStorages(vd::ServiceAccess& access, const std::string& root, const char* sub,
                         int (*clean)(const char*)) {
    std::string folder = root + sub;
    if (vd::isFolder(folder))
        clean(folder.c_str());
    std::string other = otherStorage(access, root);
    if (other.empty())
        return;
    folder = other + sub;
    if (vd::isFolder(folder))
        clean(folder.c_str());
}

}  // namespace

void removeUnsecureLogs(vd::ServiceAccess& access, std::string root) {
    if (android_get_device_api_level() >= kKeepNormalLogsApiLevel)
        return;
    VLOGD("removeUnsecureLogs::Start");
    cleanOnBothStorages(access, root, vd::kNormalModeFolder, deleteUnsecureLogData);
    VLOGD("removeUnsecureLogs::End");
}

void removeSecureLogs(vd::ServiceAccess& access, std::string root) {
    VLOGD("removeSecureLogs::Start");
    cleanOnBothStorages(access, root, vd::kSecureModeFolder, remove_all);
    cleanOnBothStorages(access, root, vd::kNormalModeFolder, deleteSecureBackup);
    VLOGD("removeSecureLogs::End");
}

void removeOtherModeLogs(vd::ServiceAccess& access, const StorageRoot& resolved) {
    for (const std::string& root : resolved.cleanRoots) {
        if (resolved.secure)
            removeUnsecureLogs(access, root);
        else
            removeSecureLogs(access, root);
    }
}
