// The same call with the lifecycle lock held compiles.
#include "modules/module_host.h"

int stopWithTheLock(HostedModule& module) {
    vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
    return module.stop();
}
