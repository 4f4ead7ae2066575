// Telling the modules that the wall clock was set back.
#include "daemon/time_check.h"

#include <time.h>

#include "host/clock.h"
#include "logging/vlog.h"

namespace {

// A step back of up to this many seconds is not a clock change.
constexpr time_t kToleratedStepBack = 10;

}  // namespace

void SystemTimeCheck::systemTimeCheker(ModuleTable& modules) {
    int64_t offset = static_cast<int64_t>(host::wallClockSeconds()) -
                     static_cast<int64_t>(host::monotonicSeconds());
    int64_t previous = previousOffset_.exchange(offset);
    if (modules.runState.load() != kRunning)
        return;
    if (previous != kNoOffset && previous - offset > kToleratedStepBack) {
        VLOGI("System time has changed notify the modules");
        LifecycleHold held(modules.lifecycle);
        for (HostedModule& module : modules.enabledModules())
            module.systemTimeChange(held);
    }
}
