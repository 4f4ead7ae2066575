#include "service/work_profile.h"

#include <string>

#include "base/decimal_number.h"
#include "logging/vlog.h"

int isPermissionGrantedToDeployConfig(vd::ServiceAccess& access) {
    VLOGD("vestrad: isPermissionGrantedToDeployConfig()");
    android::sp<Ivd_service> service = access.serviceOrLog();
    if (service == nullptr)
        return -1;
    int status = service->isUserValidToDeploy();
    VLOGI_WHEN_DEBUGGING("vestrad: isPermissionGrantedToDeployConfig(): status = %d", status);
    return status;
}

std::string getCopeModeWorkProfilePath(vd::ServiceAccess& access) {
    android::sp<Ivd_service> service = access.serviceOrLog(
            "getCopeModeWorkProfilePath()::Failed to obtain a handle on vd_service");
    if (service == nullptr)
        return std::string();
    std::string id;
    service->getCopeModeUserID(id);
    if (id.empty())
        return std::string();
    // The id becomes part of a path that is cleaned and copied from: only a
    // plain user number is taken.
    if (!vd::isDecimalNumber(id)) {
        VLOGE("getCopeModeWorkProfilePath()::refusing user id %s", id.c_str());
        return std::string();
    }
    std::string path = "/mnt/user/" + id + "/emulated/" + id + "/Tarvik/";
    VLOGD("getCopeModeWorkProfilePath:: %s", path.c_str());
    return path;
}

void updateValidUserStatus(vd::ServiceAccess& access, bool valid) {
    VLOGD("updateValidUserStatus() :BEGIN ");
    android::sp<Ivd_service> service = access.serviceOrLog();
    if (service != nullptr)
        service->updateValidUserStatus(valid);
    VLOGD("updateValidUserStatus():END");
}
