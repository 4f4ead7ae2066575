#include "service/service_access.h"

#include <chrono>
#include <utility>

#include "host/clock.h"
#include "logging/vlog.h"

namespace vd {
namespace {

ServiceAbsence::Clock::duration summaryPeriod() {
    return std::chrono::duration_cast<ServiceAbsence::Clock::duration>(
            std::chrono::duration<double>(60.0 * host::timeScale()));
}

}  // namespace

ServiceLookup lookUpService() {
    ServiceLookup found;
    found.service = Ivd_service::getInterface(&found.failure);
    return found;
}

ServiceAccess::ServiceAccess() : ServiceAccess(lookUpService) {}

ServiceAccess::ServiceAccess(Lookup lookup) : lookup_(std::move(lookup)) {}

ServiceAccess::ThreadRecord& ServiceAccess::record() {
    LockGuard<Mutex> lock(recordsMutex_);
    // A node of the map stays where it is while others come and go.
    return records_[std::this_thread::get_id()];
}

android::sp<Ivd_service> ServiceAccess::serviceOrLog(const char* failureLine) {
    ThreadRecord& mine = record();
    mine.lastPrinted = false;
    ServiceLookup found = lookup_();
    if (found.service != nullptr) {
        size_t failures = 0;
        if (mine.absence.found(failures))
            VLOGI("vd_service is back: obtained a handle on it after %zu failed attempts",
                  failures);
        return found.service;
    }
    ServiceAbsence::Show show = mine.absence.failed(ServiceAbsence::Clock::now(), summaryPeriod());
    if (show == ServiceAbsence::Show::kLines)
        mine.cause.clear();
    // A new reason is news, not one more of the same failure.
    if (found.failure != nullptr && mine.cause != found.failure) {
        VLOGE("%s", found.failure);
        mine.cause = found.failure;
    }
    switch (show) {
        case ServiceAbsence::Show::kLines:
            // Each caller's own line is printed once per absence and thread.
            mine.shown.clear();
            if (failureLine != nullptr) {
                VLOGE("%s", failureLine);
                mine.shown.insert(failureLine);
                mine.lastPrinted = true;
            }
            break;
        case ServiceAbsence::Show::kSummary:
            // A silent caller still stands for the lookups of the minute.
            VLOGE("%s ... %zu more times", failureLine != nullptr ? failureLine : kNoServiceLine,
                  mine.absence.summarised());
            mine.lastPrinted = true;
            break;
        case ServiceAbsence::Show::kNothing:
            if (failureLine != nullptr && mine.shown.insert(failureLine).second) {
                VLOGE("%s", failureLine);
                mine.lastPrinted = true;
            }
            break;
    }
    return nullptr;
}

bool ServiceAccess::failureShown() {
    return record().lastPrinted;
}

void ServiceAccess::forgetThread() {
    LockGuard<Mutex> lock(recordsMutex_);
    records_.erase(std::this_thread::get_id());
}

}  // namespace vd
