#include "host/cpus.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace host {

namespace {
// The platform's background priority.
constexpr int kBackgroundNice = 10;
}  // namespace

unsigned usableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1u;
}

void lowerThreadPriority() {
    // On Linux the nice value belongs to the thread named by its id.
    id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    int now = getpriority(PRIO_PROCESS, tid);
    // Never raised: a thread already below background priority stays there.
    if (errno == 0 && now >= kBackgroundNice)
        return;
    setpriority(PRIO_PROCESS, tid, kBackgroundNice);
}

}  // namespace host
