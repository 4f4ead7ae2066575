// A sleep hook for tests of threads that pause in a rhythm.
//
// Installed, it records every pause of the code under test and shortens it to
// its duration times `scale`. Pauses of the gated length are held at the gate:
// the test waits for the thread to arrive there, arranges what it wants the
// thread to find, and lets it go, so a thread's rounds can be stepped one by
// one without sleeping in the test:
//
//   vdtest::PauseGate gate(std::chrono::seconds(5));
//   std::thread watcher(watchConfigFileChange);
//   ASSERT_TRUE(gate.waitForArrivals(1));   // first round done, now pausing
//   ... change a file ...
//   gate.release();                         // the next round sees it
//
// Stop the threads (stop flag, then open() and join) before the gate goes.
#pragma once

#include <stddef.h>

#include <chrono>
#include <condition_variable>
#include <vector>

#include "base/thread_annotations.h"

namespace vdtest {

class PauseGate {
  public:
    // `gated`: the pause length held at the gate (zero: none is held).
    explicit PauseGate(std::chrono::nanoseconds gated, double scale = 0.001);
    // Opens the gate and removes the hook.
    ~PauseGate();
    PauseGate(const PauseGate&) = delete;
    PauseGate& operator=(const PauseGate&) = delete;

    // Waits until `count` gated pauses have begun; false on timeout.
    bool waitForArrivals(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Lets `count` more gated pauses end.
    void release(size_t count = 1);
    // Lets every gated pause, now and later, end at once.
    void open();
    size_t arrivals() const;
    // Every pause so far (gated or not), unscaled, in order.
    std::vector<std::chrono::nanoseconds> pauses() const;

  private:
    void pause(std::chrono::nanoseconds duration);

    const std::chrono::nanoseconds gated_;
    const double scale_;
    mutable vd::Mutex mutex_;
    mutable std::condition_variable_any changed_;
    size_t arrived_ GUARDED_BY(mutex_) = 0;
    size_t released_ GUARDED_BY(mutex_) = 0;
    bool open_ GUARDED_BY(mutex_) = false;
    std::vector<std::chrono::nanoseconds> pauses_ GUARDED_BY(mutex_);
};

}  // namespace vdtest
