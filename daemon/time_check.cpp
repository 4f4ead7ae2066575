// Telling the modules that the wall clock was set back.
#include "daemon/time_check.h"

#include <time.h>

#include "host/clock.h"
#include "logging/vlog.h"
#include "modules/module_table.h"
#include "modules/run_state.h"

namespace {
// A step back of up to this many seconds is not a clock change.
constexpr time_t kToleratedStepBack = 10;
}  // namespace

void systemTimeCheker() {
    time_t first = host::wallClockSeconds();
    time_t second = host::wallClockSeconds();
    if (runState.load() != kRunning)
        return;
    if (first - second > kToleratedStepBack) {
        VLOGI("System time has changed notify the modules");
        vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
        for (HostedModule& module : enabledModules())
            module.systemTimeChange();
    }
}
