#include "daemon/thread_table.h"

#include <stdlib.h>

#include <system_error>
#include <utility>

#include "logging/vlog.h"

ThreadTable::~ThreadTable() {
    for (auto& thread : threads_) {
        // Destroying a std::thread that is still joinable would terminate the process.
        if (thread.joinable())
            thread.detach();
    }
}

void ThreadTable::start(Worker slot, std::function<void()> body) {
    try {
        threads_[static_cast<int>(slot)] = std::thread(std::move(body));
    } catch (const std::system_error& error) {
        // Without its workers the daemon cannot do its job.
        VLOGE("Failed to create thread %d: %s", static_cast<int>(slot) + 1, error.what());
        abort();
    }
}

void ThreadTable::join(Worker slot) {
    std::thread& thread = threads_[static_cast<int>(slot)];
    // An empty or already joined slot is passed over, where std::thread::join would throw.
    if (thread.joinable())
        thread.join();
}
