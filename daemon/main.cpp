// vestrad: started by init as the service "vestrad"; no arguments.
#include "daemon/startup.h"
#include "host/device_root.h"
#include "host/instance_lock.h"

int main() {
    host::initPlatformOrExit("vestrad");
    host::lockInstanceOrExit("vestrad", host::kDaemonLockFile);
    return runDaemon();
}
