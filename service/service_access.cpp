#include "service/service_access.h"

#include "logging/vlog.h"

namespace vd {

android::sp<Ivd_service> serviceOrLog() {
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (service == nullptr)
        VLOGE("Failed to obtain a handle on vd_service");
    return service;
}

}  // namespace vd
