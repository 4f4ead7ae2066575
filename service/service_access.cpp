#include "service/service_access.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "base/thread_annotations.h"
#include "logging/vlog.h"
#include "service/service_absence.h"

namespace vd {
namespace {

Mutex lookupMutex;
std::function<android::sp<Ivd_service>()>* lookupOverride GUARDED_BY(lookupMutex) = nullptr;

// Ivd_service::getInterface notes every lookup in the thread's record of
// the absence; a replaced lookup is noted here.
android::sp<Ivd_service> lookUp() {
    std::function<android::sp<Ivd_service>()> lookup;
    {
        LockGuard<Mutex> lock(lookupMutex);
        if (lookupOverride != nullptr)
            lookup = *lookupOverride;
    }
    if (!lookup)
        return Ivd_service::getInterface();
    android::sp<Ivd_service> service = lookup();
    noteServiceLookup(service != nullptr);
    return service;
}

// Whether the thread's last serviceOrLog printed a line.
thread_local bool lastPrinted = false;

}  // namespace

android::sp<Ivd_service> serviceOrLog(const char* failureLine) {
    lastPrinted = false;
    android::sp<Ivd_service> service = lookUp();
    if (service != nullptr)
        return service;
    // Each caller's own line is printed once per absence and thread.
    thread_local std::set<std::string> shown;
    switch (lastServiceLookup()) {
        case ServiceAbsence::Show::kLines:
            shown.clear();
            if (failureLine != nullptr) {
                VLOGE("%s", failureLine);
                shown.insert(failureLine);
                lastPrinted = true;
            }
            break;
        case ServiceAbsence::Show::kSummary:
            // A silent caller still stands for the lookups of the minute.
            VLOGE("%s ... %zu more times", failureLine != nullptr ? failureLine : kNoServiceLine,
                  lastServiceLookupSummarised());
            lastPrinted = true;
            break;
        case ServiceAbsence::Show::kNothing:
            if (failureLine != nullptr && shown.insert(failureLine).second) {
                VLOGE("%s", failureLine);
                lastPrinted = true;
            }
            break;
    }
    return nullptr;
}

bool serviceFailureShown() {
    return lastPrinted;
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
