// Telling the modules that the wall clock was set back.
#include "daemon/time_check.h"

#include <stdint.h>
#include <time.h>

#include <atomic>

#include "host/clock.h"
#include "logging/vlog.h"
#include "modules/module_table.h"
#include "modules/run_state.h"

namespace {

// A step back of up to this many seconds is not a clock change.
constexpr time_t kToleratedStepBack = 10;
constexpr int64_t kNoOffset = INT64_MIN;

// The wall clock minus the monotonic clock at the previous check. Two
// readings in a row cannot see the clock being set; this difference moves
// only when it is, so each check compares against the one before it.
std::atomic<int64_t> previousOffset{kNoOffset};

}  // namespace

void systemTimeCheker() {
    int64_t offset = static_cast<int64_t>(host::wallClockSeconds()) -
                     static_cast<int64_t>(host::monotonicSeconds());
    int64_t previous = previousOffset.exchange(offset);
    if (runState.load() != kRunning)
        return;
    if (previous != kNoOffset && previous - offset > kToleratedStepBack) {
        VLOGI("System time has changed notify the modules");
        vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
        for (HostedModule& module : enabledModules())
            module.systemTimeChange();
    }
}
