#include "storage/cope_mode.h"

#include <string>

#include "logging/vlog.h"

bool isDeviceInCopeMode(vd::ServiceAccess& access) {
    VLOGD("isCopeModeEnabled");
    android::sp<Ivd_service> service = access.serviceOrLog();
    if (service == nullptr)
        return false;
    std::string answer;
    service->isOrgOwnedDevice(answer);
    bool cope = answer == "true";
    VLOGD("isCopeModeEnabled::returnIsCodeMode :: %d", cope ? 1 : 0);
    return cope;
}
