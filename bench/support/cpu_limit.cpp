/*
 * Picks the lowest-numbered processors from the saved affinity set and puts that set back on
 * destruction, provided the narrowing had worked.
 */
#include "bench/support/cpu_limit.h"

namespace vdbench {

CpuLimit::CpuLimit(unsigned count) {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof(saved_), &saved_) != 0)
        return;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (int cpu = 0; cpu < CPU_SETSIZE && count_ < count; ++cpu) {
        if (CPU_ISSET(cpu, &saved_)) {
            CPU_SET(cpu, &narrow);
            ++count_;
        }
    }
    restore_ = sched_setaffinity(0, sizeof(narrow), &narrow) == 0;
    // When narrowing failed, count_ reports what the thread can really use, not what was picked.
    if (!restore_)
        count_ = usableCpuCount();
}

CpuLimit::~CpuLimit() {
    if (restore_)
        sched_setaffinity(0, sizeof(saved_), &saved_);
}

unsigned usableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

}  // namespace vdbench
