// The process-wide stop flag. Every endless worker loop tests it each round
// and ends when it is non-zero. Nothing in the daemon sets it; tests do, to
// end the loops they run.
#pragma once

#include <atomic>

extern std::atomic<int> stopFlag;
