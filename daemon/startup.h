// The daemon's start-up sequence and steady state.
#pragma once

#include "config/config_loader.h"
#include "daemon/daemon.h"
#include "daemon/thread_table.h"

// A worker's body, given the daemon's state; it takes the parts it uses.
using WorkerBody = void (*)(Daemon& daemon);

// What the start-up sequence calls besides the module table; by default the
// daemon's own operations. Replaceable for testing.
struct StartupSteps {
    WorkerBody workers[kWorkerCount];
    void (*start)(ConfigStore& store);
    ConfigLoad (*loadConfigFile)(ConfigStore& store, const char* path, LoadOptions options);
    int (*readWriteZqState)(bool write, bool running);
};

// The daemon's own thread bodies and operations.
StartupSteps defaultStartupSteps();

// Waits for storage, builds the module table, starts the workers, loads the
// configuration, restores the run state and then waits on the workers. Returns
// 1 when the plug-in folder cannot be opened (nothing else runs then), 0 once
// the waited-for workers have ended (only when the stop flag is set).
// runDaemon() builds the daemon's state, which is never destroyed: the
// deployment thread is let go, not waited for.
int runDaemon();
int runDaemon(Daemon& daemon, const StartupSteps& steps);
