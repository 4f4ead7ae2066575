// Stand-ins for operations other folders are building. Each one is marked
// with what replaces it and is deleted when that lands. They do the least
// that keeps the daemon honest: thread bodies log their start and then
// return or pause in their real rhythm until the stop flag is set.

#include <chrono>
#include <string>

#include "daemon/stop_flag.h"
#include "daemon/vlog.h"
#include "host/clock.h"
#include "watchers/internal_config_watcher.h"
#include "watchers/sdcard_config_watcher.h"
#include "watchers/work_profile_deploy.h"

namespace {
// An endless worker: pauses `seconds` per round until the stop flag is set.
void idleLoop(const char* name, int seconds) {
    VLOGI("%s: placeholder thread started", name);
    while (stopFlag.load() == 0)
        host::sleepSeconds(seconds);
}
void oneShot(const char* name) {
    VLOGI("%s: placeholder thread started", name);
}
}  // namespace

// --- Thread bodies ---------------------------------------------------------

// Replaced by the internal configuration watcher (watchers/).
void watchConfig() {
    oneShot("watchConfig");
}
// Replaced by the internal configuration watcher (watchers/).
void watchConfigFileChange() {
    idleLoop("watchConfigFileChange", 5);
}
// Replaced by the work-profile deployment (watchers/).
void deployConfigCopeMode() {
    idleLoop("deployConfigCopeMode", 60);
}
// Replaced by the card watcher (watchers/).
void externalSdcardConfigWatcher() {
    idleLoop("externalSdcardConfigWatcher", 5);
}
