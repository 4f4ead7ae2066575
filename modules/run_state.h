// The run state: 0 stopped, 1 running, 2 transition.
#pragma once

#include <atomic>

enum RunState { kStopped = 0, kRunning = 1, kTransition = 2 };

// Read and written by several threads. A test-and-set (start, stop,
// restartModules) uses compare_exchange, so two callers never both win.
extern std::atomic<int> runState;

// Sets the run state from its name ("stopped" 0, "running" 1, anything else
// 2) and reports the value to the controlling service.
void updateState(const char* name);

// Reports the current run state to the service without changing it.
void sendCurrentState();
