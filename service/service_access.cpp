#include "service/service_access.h"

#include <mutex>
#include <utility>

#include "base/thread_annotations.h"
#include "logging/vlog.h"

namespace vd {
namespace {

Mutex lookupMutex;
std::function<android::sp<Ivd_service>()>* lookupOverride GUARDED_BY(lookupMutex) = nullptr;

android::sp<Ivd_service> lookUp() {
    std::function<android::sp<Ivd_service>()> lookup;
    {
        LockGuard<Mutex> lock(lookupMutex);
        if (lookupOverride != nullptr)
            lookup = *lookupOverride;
    }
    return lookup ? lookup() : Ivd_service::getInterface();
}

}  // namespace

android::sp<Ivd_service> serviceOrLog(const char* failureLine) {
    android::sp<Ivd_service> service = lookUp();
    if (service == nullptr && failureLine != nullptr)
        VLOGE("%s", failureLine);
    return service;
}

namespace testing {
void setServiceLookup(std::function<android::sp<Ivd_service>()> lookup) {
    LockGuard<Mutex> lock(lookupMutex);
    delete lookupOverride;
    lookupOverride =
            lookup ? new std::function<android::sp<Ivd_service>()>(std::move(lookup)) : nullptr;
}
}  // namespace testing

}  // namespace vd
