#include "housekeeping/mode_switch_cleanup.h"

#include <string>

#include "host/properties.h"
#include "housekeeping/remove_all.h"
#include "housekeeping/unsecure_log_data.h"
#include "logging/vlog.h"
#include "service/service_access.h"
#include "storage/card_root.h"
#include "storage/checks.h"
#include "storage/paths.h"

namespace {

// From this API level on, normal-mode logs are left in place.
constexpr int kKeepNormalLogsApiLevel = 35;

bool cardIsPresent() {
    android::sp<Ivd_service> service = vd::serviceOrLog(nullptr);
    return service != nullptr && service->isSDcardPresent() == 1;
}

// The storage that `root` is not: "/sdcard/" for a card root, the card (when
// the service reports one) for "/sdcard/". Empty when there is none.
std::string otherStorage(const std::string& root) {
    if (root != vd::kInternalRoot)
        return vd::kInternalRoot;
    return cardIsPresent() ? getSDCARD_path() : std::string();
}

void cleanNormalFolder(const std::string& folder) {
    if (vd::isFolder(folder))
        deleteUnsecureLogData(folder.c_str());
}

void removeSecureFolder(const std::string& folder) {
    if (vd::isFolder(folder))
        remove_all(folder.c_str());
}

void removeSecureArchives(const std::string& folder) {
    if (vd::isFolder(folder))
        deleteSecureBackup(folder.c_str());
}

}  // namespace

void removeUnsecureLogs(std::string root) {
    if (android_get_device_api_level() >= kKeepNormalLogsApiLevel)
        return;
    VLOGD("removeUnsecureLogs::Start");
    cleanNormalFolder(root + vd::kNormalModeFolder);
    std::string other = otherStorage(root);
    if (!other.empty())
        cleanNormalFolder(other + vd::kNormalModeFolder);
    VLOGD("removeUnsecureLogs::End");
}

void removeSecureLogs(std::string root) {
    VLOGD("removeSecureLogs::Start");
    removeSecureFolder(root + vd::kSecureModeFolder);
    std::string other = otherStorage(root);
    if (!other.empty())
        removeSecureFolder(other + vd::kSecureModeFolder);
    removeSecureArchives(root + vd::kNormalModeFolder);
    // The card is asked again: it may have come or gone in between.
    other = otherStorage(root);
    if (!other.empty())
        removeSecureArchives(other + vd::kNormalModeFolder);
    VLOGD("removeSecureLogs::End");
}
