// A one-time gate for tests: a thread passes through pass() only after the
// test has called release(), and the test can wait until some thread has
// arrived at the gate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vdtest {

class Gate {
  public:
    // Marks the arrival, then blocks until release().
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void waitUntilArrived() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return arrived_; });
    }
    // False when nothing arrived within `timeout`.
    bool waitUntilArrived(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return arrived_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool released_ = false;
};

}  // namespace vdtest
