/*
 * Decides for each thread how a failed service lookup is logged. noteServiceLookup feeds an
 * outcome to the thread's record through failed or found and keeps the verdict, which
 * lastServiceLookup returns until the next lookup. The state is thread-local and needs no lock,
 * but it has to be read on the thread that did the lookup.
 */
#include "service/service_absence.h"

#include "host/clock.h"
#include "logging/vlog.h"

namespace vd {

ServiceAbsence::Show ServiceAbsence::failed(Clock::time_point now, Clock::duration period) {
    ++failures_;
    if (!absent_) {
        absent_ = true;
        lastShown_ = now;
        untold_ = 0;
        return Show::kLines;
    }
    // The first failure was shown, so it is not counted here: with a 60 s period, failures at 0,
    // 1, 59 and 60 s give a summary of 3.
    ++untold_;
    if (now - lastShown_ < period)
        return Show::kNothing;
    lastShown_ = now;
    summarised_ = untold_;
    untold_ = 0;
    return Show::kSummary;
}

bool ServiceAbsence::found(size_t& failures) {
    failures = failures_;
    bool ended = absent_;
    absent_ = false;
    untold_ = 0;
    failures_ = 0;
    return ended;
}

namespace {

thread_local ServiceAbsence threadAbsence;
thread_local ServiceAbsence::Show lastShow = ServiceAbsence::Show::kNothing;

ServiceAbsence::Clock::duration summaryPeriod() {
    return std::chrono::duration_cast<ServiceAbsence::Clock::duration>(
            std::chrono::duration<double>(60.0 * host::timeScale()));
}

}  // namespace

ServiceAbsence::Show noteServiceLookup(bool found) {
    if (found) {
        size_t failures = 0;
        if (threadAbsence.found(failures))
            VLOGI("vd_service is back: obtained a handle on it after %zu failed attempts",
                  failures);
        lastShow = ServiceAbsence::Show::kNothing;
    } else {
        lastShow = threadAbsence.failed(ServiceAbsence::Clock::now(), summaryPeriod());
    }
    return lastShow;
}

ServiceAbsence::Show lastServiceLookup() {
    return lastShow;
}

size_t lastServiceLookupSummarised() {
    return threadAbsence.summarised();
}

}  // namespace vd
