// Pieces of the benchmarks that run the daemon as a process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace vdbench {

// Resident and peak resident memory of a process, in KiB (-1 when unknown).
long residentKiB(pid_t pid);
long peakResidentKiB(pid_t pid);

// Writes `size` bytes of logcat-like text (varying lines, as logs compress)
// to a host path.
void writeLogFile(const std::string& hostPath, size_t size, unsigned seed);

// Seconds since `start`.
double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace vdbench
