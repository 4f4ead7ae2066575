// The processors a daemon's worker threads may use, and their priority.
#pragma once

namespace host {

// Processors this process may run on: the online ones, narrowed by its
// affinity mask (a cpuset, taskset). At least 1.
unsigned usableCpus();

// Lowers the calling thread to background priority (nice 10), so bulk work
// such as compression yields to the device's foreground work.
void lowerThreadPriority();

}  // namespace host
