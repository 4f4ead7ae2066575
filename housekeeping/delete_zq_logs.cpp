/*
 * Runs log deletion on the folder of the current mode, then cleans the work profile in COPE mode,
 * then hands the deletion status to the service. The service handle is fetched once and may be
 * null: deletion still goes ahead, with type 0 and without a report.
 */
#include "housekeeping/delete_zq_logs.h"

#include <string>

#include "housekeeping/default_directory.h"
#include "housekeeping/delete_log_files.h"
#include "housekeeping/remove_all_except_config.h"
#include "logging/vlog.h"
#include "service/Ivd_service.h"
#include "service/service_access.h"
#include "service/work_profile.h"
#include "storage/cope_mode.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"

void deleteZqLogs() {
    VLOGD("deleteLogs::start");
    android::sp<Ivd_service> service = vd::serviceOrLog();
    int type = 0;
    if (service != nullptr)
        type = service->getDeleteLogsParam();
    std::string root = getDefaultDirectory();
    int status;
    if (isTarvikSecureModeEnabled())
        status = deleteLogFilesSecure(root.c_str(), type);
    else
        status = deleteLogFilesUnsecure((root + vd::kNormalModeFolder).c_str(), type);
    // Leaves `status` as it is, so the report below covers the log folder alone.
    if (isDeviceInCopeMode())
        remove_all_except_config(getCopeModeWorkProfilePath());
    if (service != nullptr)
        service->updateDeleteLogsStatus(status);
    else
        VLOGE("Failed to obtain a handle on vd_service");
    VLOGD("deleteLogs::finish");
}
