// Stand-ins for operations other folders are building. Each one is marked
// with what replaces it and is deleted when that lands. They do the least
// that keeps the daemon honest: thread bodies log their start and then
// return or pause in their real rhythm until the stop flag is set.

#include <chrono>
#include <string>

#include "daemon/stop_flag.h"
#include "daemon/vlog.h"
#include "host/clock.h"

void generateBugreport();
void generateBackup();

namespace {
// An endless worker: pauses `seconds` per round until the stop flag is set.
void idleLoop(const char* name, int seconds) {
    VLOGI("%s: placeholder thread started", name);
    while (stopFlag.load() == 0)
        host::sleepSeconds(seconds);
}
}  // namespace

// --- Thread bodies ---------------------------------------------------------

// Replaced by the bug-report capture (archive/).
void generateBugreport() {
    idleLoop("generateBugreport", 30);
}
// Replaced by the backup archive (archive/).
void generateBackup() {
    idleLoop("generateBackup", 30);
}
