// Keeping the controlling service's view of the run state in line.
#pragma once

#include "modules/module_table.h"

// Reports the current run state again, as updateState does, but without
// writing it: a start or stop running on another thread is never undone.
void announceState(RunState& state);
// Compares the service's view of the run state with the daemon's and
// announces the daemon's on a mismatch.
void syncServiceState(ModuleTable& modules);
