// The work thread of a plug-in: started, asked to stop, stopped, from
// several threads.
#include "plugins/support/worker.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_processes.h"
#include "tests/support/inotify_probe.h"

namespace {

using vdplugin::StopSignal;
using vdplugin::Worker;

TEST(Worker, ARunEndsWhenAskedAndANewStartEndsTheOldRunFirst) {
    // most keeps the highest number of bodies seen running at once; above 1, two runs overlapped.
    std::atomic<int> running{0}, runs{0}, most{0};
    auto body = [&](const StopSignal& stop) {
        int now = ++running;
        most = std::max(most.load(), now);
        ++runs;
        // An hour is far longer than the test, so in practice a run ends only through its signal.
        stop.waitFor(std::chrono::hours(1));
        --running;
    };
    std::thread([] {}).join();  // a sanitizer's helper thread comes with the first one
    size_t threads = vdtest::threadCount();
    // Taken before the worker exists, to compare with what is left after stop.
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    Worker worker;
    EXPECT_FALSE(worker.running());
    ASSERT_TRUE(worker.start(body));
    // start can return before the thread has reached the body, so the test waits for the count.
    ASSERT_TRUE(vdtest::eventually([&] { return runs == 1; }));
    EXPECT_TRUE(worker.running());
    ASSERT_TRUE(worker.start(body));
    ASSERT_TRUE(vdtest::eventually([&] { return runs == 2; }));
    EXPECT_EQ(most, 1);

    // prestop returns at once; the run ends by itself, and stop reaps it.
    worker.requestStop();
    // The body has returned, but its thread is still to be joined, which the next stop does.
    EXPECT_TRUE(vdtest::eventually([&] { return !worker.running(); }));
    worker.stop();
    EXPECT_EQ(running, 0);
    EXPECT_EQ(vdtest::threadCount(), threads);
    EXPECT_EQ(vdtest::openDescriptors(), descriptors);
    worker.stop();  // again: nothing to do
}

TEST(Worker, CallsFromSeveralThreadsLeaveOneRunOrNone) {
    // Declared before the worker, so they outlive its thread, which uses them by reference.
    std::atomic<int> running{0}, most{0};
    Worker worker;
    auto body = [&](const StopSignal& stop) {
        int now = ++running;
        most = std::max(most.load(), now);
        stop.waitFor(std::chrono::hours(1));
        --running;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The offset t makes the threads begin with different calls: threads 0 and 3 with
                // start, 1 with requestStop and 2 with stop.
                switch ((i + t) % 3) {
                    case 0:
                        worker.start(body);
                        break;
                    case 1:
                        worker.requestStop();
                        break;
                    default:
                        worker.stop();
                        break;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(most, 1);
    // The last call to take effect may have been a start, so a run can still be going on here.
    worker.stop();
    EXPECT_EQ(running, 0);
}

TEST(StopSignal, WaitsUntilRaisedOrTheTimeIsUp) {
    StopSignal signal;
    ASSERT_TRUE(signal.valid());
    EXPECT_FALSE(signal.raised());
    EXPECT_FALSE(signal.waitFor(std::chrono::milliseconds(1)));
    std::thread raiser([&] { signal.raise(); });
    // True whether the raise comes before the wait or during it.
    EXPECT_TRUE(signal.waitFor(std::chrono::hours(1)));
    raiser.join();
    EXPECT_TRUE(signal.raised());
    // Waiting does not use the signal up: it still counts as raised, even with no time to wait.
    EXPECT_TRUE(signal.waitFor(std::chrono::nanoseconds(0)));
}

}  // namespace
