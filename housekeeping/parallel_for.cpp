/*
 * Spreads independent calls over the caller and some helper threads, which all take their next
 * index from one shared atomic counter until it reaches count.
 */
#include "housekeeping/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vd {

void parallelFor(size_t count, unsigned maxThreads, const std::function<void(size_t)>& work) {
    std::atomic<size_t> next{0};
    auto drain = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // One less than each limit, since the caller works too: maxThreads 4, 8 cores and count 3 give
    // 2 helpers. Zero is caught first, as unsigned 0 - 1 would wrap.
    size_t helpers = std::min<size_t>(
            {maxThreads > 0 ? maxThreads - 1 : 0, cores - 1, count > 0 ? count - 1 : 0});
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // the threads already started, and this one, do the rest
        }
    }
    drain();
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace vd
