/*
 * Checks that parallelFor calls each index once and stays on the calling thread when it may use
 * only one.
 */
#include "housekeeping/parallel_for.h"

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(ParallelFor, EveryIndexRunsExactlyOnce) {
    // Covers no work at all and counts below the 4 allowed threads.
    for (size_t count : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> calls(count);
        vd::parallelFor(count, 4, [&](size_t i) { ++calls[i]; });
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(calls[i].load(), 1) << i << " of " << count;
    }
}

TEST(ParallelFor, OneThreadMeansTheCallingThread) {
    std::set<std::thread::id> seen;
    std::mutex lock;
    vd::parallelFor(50, 1, [&](size_t) {
        // Keeps the set intact if helpers do run, so the test fails cleanly.
        std::lock_guard<std::mutex> guard(lock);
        seen.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(seen, std::set<std::thread::id>{std::this_thread::get_id()});
}

}  // namespace
