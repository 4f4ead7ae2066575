// Telling the modules that the wall clock was set back.
#pragma once

#include <stdint.h>

#include <atomic>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// One per daemon: the start-up thread and the "refresh_time" command share
// the reading of the previous check.
class SystemTimeCheck {
  public:
    // Compares the clocks with the previous check and, while running, tells
    // every enabled module when the wall clock was set back.
    void systemTimeCheker(ModuleTable& modules) EXCLUDES(modules.lifecycle, modules.configMutex);

  private:
    static constexpr int64_t kNoOffset = INT64_MIN;
    // The wall clock minus the monotonic clock at the previous check. Two
    // readings in a row cannot see the clock being set; this difference
    // moves only when it is, so each check compares against the one before
    // it.
    std::atomic<int64_t> previousOffset_{kNoOffset};
};
