// A module call without a hold of the lifecycle lock must not compile.
#include "modules/module_host.h"

int stopWithoutTheLock(HostedModule& module) {
    return module.stop();
}
