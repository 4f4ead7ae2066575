// Runs a stretch of a benchmark on a given number of processors.
#pragma once

#include <sched.h>

namespace vdbench {

// Narrows the calling thread (and the processes it starts from now on) to
// the first `count` processors it may use; restores the old set when it
// goes. count() is how many it got (fewer when the machine has fewer).
class CpuLimit {
  public:
    explicit CpuLimit(unsigned count);
    ~CpuLimit();
    CpuLimit(const CpuLimit&) = delete;
    CpuLimit& operator=(const CpuLimit&) = delete;

    unsigned count() const { return count_; }

  private:
    cpu_set_t saved_;
    bool restore_ = false;
    unsigned count_ = 0;
};

// Processors this process may use now.
unsigned usableCpuCount();

}  // namespace vdbench
