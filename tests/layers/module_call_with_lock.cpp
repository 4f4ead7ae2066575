// The same call with a hold of the lifecycle lock compiles.
#include "modules/module_host.h"

int stopWithTheLock(LifecycleMutex& lifecycle, HostedModule& module) {
    LifecycleHold held(lifecycle);
    return module.stop(held);
}
