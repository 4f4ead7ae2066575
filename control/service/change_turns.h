// Changes of the daemon's configuration, one after another. A change reads
// the daemon's document, changes it and sends the whole document back; two
// changes at once would each send a copy without the other's value, and the
// second would undo the first after it was answered as kept. Each change
// waits here until every change that asked before it has ended.
#pragma once

#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <list>

#include "base/thread_annotations.h"

namespace vdservice {

class ChangeTurns {
  public:
    using Clock = std::chrono::steady_clock;

    // A place in the line, from take() until it is destroyed.
    class Turn {
      public:
        Turn() = default;
        ~Turn() { leave(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        // Gives the place up (the change ended, or waiting for it did).
        void leave();
        bool held() const { return turns_ != nullptr; }

      private:
        friend class ChangeTurns;
        ChangeTurns* turns_ = nullptr;
        uint64_t id_ = 0;
    };

    // Joins the end of the line.
    void take(Turn& turn) EXCLUDES(mutex_);
    // The number of changes ahead of `turn`: 0 when it is its turn.
    size_t ahead(const Turn& turn) EXCLUDES(mutex_);
    // Waits until the line moves or `until` comes; returns ahead().
    size_t waitForMove(const Turn& turn, Clock::time_point until) EXCLUDES(mutex_);

  private:
    void leave(uint64_t id) EXCLUDES(mutex_);
    size_t aheadLocked(uint64_t id) const REQUIRES(mutex_);

    vd::Mutex mutex_;
    std::condition_variable_any moved_;
    uint64_t next_ GUARDED_BY(mutex_) = 0;
    std::list<uint64_t> line_ GUARDED_BY(mutex_);
};

}  // namespace vdservice
