/*
 * Replaces the sleeps of the code under test with recorded, shortened or held pauses. Paused
 * threads enter through the hook and the test steers them through counters under one mutex; each
 * change of a counter or of the open flag wakes all waiters, and each waiter checks its own
 * condition.
 */
#include "tests/support/pause_gate.h"

#include <thread>

#include "host/clock.h"

namespace vdtest {

PauseGate::PauseGate(std::chrono::nanoseconds gated, double scale) : gated_(gated), scale_(scale) {
    host::testing::setSleepHook([this](std::chrono::nanoseconds d) { pause(d); });
}

PauseGate::~PauseGate() {
    // Held threads are let go first, since they wait on this object's members.
    open();
    host::testing::setSleepHook(nullptr);
}

void PauseGate::pause(std::chrono::nanoseconds duration) {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        pauses_.push_back(duration);
        if (gated_.count() > 0 && duration == gated_) {
            // Tickets count from 1 and released_ is a running total, so a release made before the
            // arrival still counts: after release(2), tickets 1 and 2 pass and ticket 3 waits.
            size_t ticket = ++arrived_;
            changed_.notify_all();
            changed_.wait(mutex_,
                          [&]() NO_THREAD_SAFETY_ANALYSIS { return open_ || released_ >= ticket; });
            return;
        }
    }
    // Slept outside the lock, so threads pause side by side; at scale 0.001 a pause of 5 s takes 5
    // ms.
    std::this_thread::sleep_for(
            std::chrono::duration_cast<std::chrono::nanoseconds>(duration * scale_));
}

bool PauseGate::waitForArrivals(size_t count, std::chrono::milliseconds timeout) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return changed_.wait_for(mutex_, timeout,
                             [&]() NO_THREAD_SAFETY_ANALYSIS { return arrived_ >= count; });
}

void PauseGate::release(size_t count) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    released_ += count;
    changed_.notify_all();
}

void PauseGate::open() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

size_t PauseGate::arrivals() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return arrived_;
}

std::vector<std::chrono::nanoseconds> PauseGate::pauses() const {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return pauses_;
}

}  // namespace vdtest
