#include <string>

#include "logging/vlog.h"
#include "service/Ivd_service.h"
#include "storage/system_helpers.h"

bool isDeviceInCopeMode() {
    VLOGD("isCopeModeEnabled");
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (service == nullptr) {
        VLOGE("Failed to obtain a handle on vd_service");
        return false;
    }
    std::string answer;
    service->isOrgOwnedDevice(answer);
    bool cope = answer == "true";
    VLOGD("isCopeModeEnabled::returnIsCodeMode :: %d", cope ? 1 : 0);
    return cope;
}
