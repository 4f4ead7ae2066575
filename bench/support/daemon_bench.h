// Pieces of the benchmarks that run the daemon as a process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace vdbench {

// Resident and peak resident memory of a process, in KiB (-1 when unknown).
long residentKiB(pid_t pid);
long peakResidentKiB(pid_t pid);

// Writes `size` bytes of logcat-like text (varying lines, as logs compress)
// to a host path.
void writeLogFile(const std::string& hostPath, size_t size, unsigned seed);

// Processor seconds a process has used (user and system); -1 when unknown.
double cpuSeconds(pid_t pid);

// A process `parent` started whose name is `name` (a walk of /proc); -1
// when there is none.
pid_t childNamed(pid_t parent, const std::string& name);

// How busy (with anything: this run and every other process) the
// processors this process may use were between two samples.
class CpuBusy {
  public:
    CpuBusy();  // the first sample
    // Busy share of those processors since the first sample, 0 to 1.
    double sinceStart() const;

  private:
    std::vector<std::pair<unsigned long long, unsigned long long>> sample() const;
    std::vector<std::pair<unsigned long long, unsigned long long>> start_;
};

// The machine's one-minute load average.
double loadAverage();

// Seconds since `start`.
double secondsSince(std::chrono::steady_clock::time_point start);

}  // namespace vdbench
