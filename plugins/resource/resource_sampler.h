// One sample of the device's resource use, and its JSON line.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "proc_stats.h"

namespace vdresource {

struct ProcessUse {
    pid_t pid = 0;
    std::string name;
    double cpuPercent = 0;  // of the whole device (all cores) since the last sample
    uint64_t rssKb = 0;
};

struct Sample {
    struct timespec wall = {0, 0};
    bool hasCpu = false;
    double cpuPercent = 0;  // of the whole device since the last sample
    int cores = 0;
    std::map<std::string, uint64_t> memoryKb;  // /proc/meminfo
    bool hasLoad = false;
    Load load;
    size_t processes = 0;
    std::vector<ProcessUse> topCpu;
    std::vector<ProcessUse> topMemory;
};

class Sampler {
  public:
    // `procRoot`: the kernel's "/proc" (tests give a folder laid out alike).
    explicit Sampler(std::string procRoot, size_t top = 5);

    // The state now. CPU use is measured since the previous sample; the first
    // has none.
    Sample sample();

  private:
    const std::string root_;
    const size_t top_;
    const uint64_t pageKb_;
    bool havePrevious_ = false;
    CpuTimes previous_;
    std::map<pid_t, uint64_t> previousTicks_;
};

// The sample as one self-describing JSON object on one line, without the
// line feed; `intervalSeconds` is the sampling interval it belongs to.
std::string toJsonLine(const Sample& sample, int intervalSeconds);

}  // namespace vdresource
