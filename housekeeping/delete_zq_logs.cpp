#include "housekeeping/delete_zq_logs.h"

#include <string>

#include "housekeeping/delete_log_files.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "housekeeping/remove_all_except_config.h"
#include "logging/vlog.h"
#include "service/Ivd_service.h"
#include "service/work_profile.h"
#include "storage/cope_mode.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"

void deleteZqLogs(vd::ServiceAccess& access) {
    VLOGD("deleteLogs::start");
    android::sp<Ivd_service> service = access.serviceOrLog();
    int type = 0;
    if (service != nullptr)
        type = service->getDeleteLogsParam();
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    const std::string& root = storage.root;
    int status;
    if (isTarvikSecureModeEnabled(access))
        status = deleteLogFilesSecure(root.c_str(), type);
    else
        status = deleteLogFilesUnsecure((root + vd::kNormalModeFolder).c_str(), type);
    if (isDeviceInCopeMode(access))
        remove_all_except_config(getCopeModeWorkProfilePath(access));
    if (service != nullptr)
        service->updateDeleteLogsStatus(status);
    else
        VLOGE("Failed to obtain a handle on vd_service");
    VLOGD("deleteLogs::finish");
}
