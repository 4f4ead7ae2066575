// Re-sending the daemon's run state to the controlling service.
#pragma once

// Reports the current run state again, as updateState does, but without
// writing it: a start or stop running on another thread is never undone.
void announceState();
