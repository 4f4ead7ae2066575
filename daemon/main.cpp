// vestrad: started by init as the service "vestrad"; no arguments.
#include "daemon/startup.h"
#include "host/device_root.h"

int main() {
    host::initPlatformOrExit("vestrad");
    return runDaemon();
}
