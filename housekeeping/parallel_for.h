// Runs independent pieces of work on a few threads.
#pragma once

#include <stddef.h>

#include <functional>

namespace vd {

// Calls work(i) for every i in [0, count), on the calling thread and up to
// `maxThreads - 1` helper threads (fewer when the machine has fewer cores or
// a thread cannot be started). Returns when every call has returned.
void parallelFor(size_t count, unsigned maxThreads, const std::function<void(size_t)>& work);

}  // namespace vd
