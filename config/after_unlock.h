// Work that a section under configMutex decides on but must not do there.
#pragma once

#include <functional>
#include <vector>

namespace vd {

// Calls to the controlling service, property writes and file writes decided
// while the module table's configMutex is held are queued here and run, in
// the order they were queued, once the lock is released. Declare the queue before the lock guard
// of the section: whatever is left runs when it goes out of scope, after the
// guard, also when the section ends with an exception.
class AfterUnlock {
  public:
    AfterUnlock() = default;
    ~AfterUnlock();
    AfterUnlock(const AfterUnlock&) = delete;
    AfterUnlock& operator=(const AfterUnlock&) = delete;

    void add(std::function<void()> step);
    // Runs the queued steps in order; steps they queue run too. Never with
    // configMutex held.
    void run();

  private:
    std::vector<std::function<void()>> steps_;
};

}  // namespace vd
