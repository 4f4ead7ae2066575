// Reading inotify events out of a watcher's read buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>

namespace vd {

// Bytes per read of both configuration watchers: one header and a name of up
// to 256 bytes.
constexpr size_t kEventBufferSize = 272;
// Size of an event header (struct inotify_event without its name).
constexpr size_t kEventHeaderSize = 16;

// What the watchers look at in an event.
struct InotifyEvent {
    int wd;
    uint32_t mask;
};

// Calls `handle` with each whole event in the first `length`
// bytes of `buffer`, in order, until it returns false. An event is whole when
// its header and the name length it announces both fit in `length`; the walk
// ends at the first one that does not, so nothing past the bytes read is ever
// looked at. Returns the number of events handed over.
size_t forEachEvent(const char* buffer, size_t length,
                    const std::function<bool(const InotifyEvent& event)>& handle);
// The same, handing over only each event's mask.
size_t forEachEventMask(const char* buffer, size_t length,
                        const std::function<bool(uint32_t mask)>& handle);

}  // namespace vd
