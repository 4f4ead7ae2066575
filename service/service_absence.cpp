#include "service/service_absence.h"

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

}  // namespace vd
