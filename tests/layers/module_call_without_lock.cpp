// A module call without the lifecycle lock must not compile under clang's
// thread-safety analysis.
#include "modules/module_host.h"

int stopWithoutTheLock(HostedModule& module) {
    return module.stop();
}
