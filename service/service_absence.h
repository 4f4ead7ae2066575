// Keeping a thread's lookups of an absent controlling service from flooding
// the log.
//
// While the service stays away, the first failed lookup of a thread prints
// its lines, later ones are only counted and summarised at most once a
// minute (on the scaled clock), and the first lookup that finds the service
// again says so. (A changed reason for the absence is printed at once by
// ServiceAccess.)
#pragma once

#include <stddef.h>

#include <chrono>

namespace vd {

// One thread's record of an absence.
class ServiceAbsence {
  public:
    using Clock = std::chrono::steady_clock;
    enum class Show {
        kLines,    // the first failure of an absence: print its lines
        kSummary,  // print one line for the failures since the last one shown
        kNothing,  // only counted
    };

    // A lookup failed at `now`; a summary comes at most once per `period`.
    Show failed(Clock::time_point now, Clock::duration period);
    // The failures a kSummary stands for (this one included).
    size_t summarised() const { return summarised_; }
    // A lookup found the service: true when that ends an absence, with the
    // number of lookups that failed during it in `failures`.
    bool found(size_t& failures);

  private:
    bool absent_ = false;
    Clock::time_point lastShown_;
    size_t untold_ = 0;
    size_t summarised_ = 0;
    size_t failures_ = 0;
};

}  // namespace vd
