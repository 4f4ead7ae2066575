/*
 * Walks a buffer of packed inotify events by offset. forEachEvent decodes a header, checks that
 * the announced name fits, calls the handler and then steps over header and name; forEachEventMask
 * wraps it for handlers that need only the mask. Names are skipped, never handed over.
 */
#include "watchers/inotify_events.h"

#include <stddef.h>
#include <string.h>
#include <sys/inotify.h>

#include "logging/vlog.h"

namespace vd {

static_assert(sizeof(struct inotify_event) == kEventHeaderSize, "inotify header size");

size_t forEachEvent(const char* buffer, size_t length,
                    const std::function<bool(const InotifyEvent& event)>& handle) {
    size_t handed = 0;
    size_t offset = 0;
    while (length - offset >= kEventHeaderSize) {
        // Copied out rather than cast: the buffer need not be aligned.
        InotifyEvent event;
        uint32_t nameLength;
        memcpy(&event.wd, buffer + offset + offsetof(struct inotify_event, wd), sizeof(event.wd));
        memcpy(&event.mask, buffer + offset + offsetof(struct inotify_event, mask),
               sizeof(event.mask));
        memcpy(&nameLength, buffer + offset + offsetof(struct inotify_event, len),
               sizeof(nameLength));
        // The loop condition guarantees a whole header, so this subtraction cannot wrap, whereas
        // adding a length such as 0xFFFFFFF0 to the offset could with a 32-bit size_t.
        if (nameLength > length - offset - kEventHeaderSize) {
            VLOGE("inotify event at %zu announces a %u-byte name past the %zu bytes read", offset,
                  nameLength, length);
            return handed;
        }
        ++handed;
        if (!handle(event))
            return handed;
        offset += kEventHeaderSize + nameLength;
    }
    // Fewer than 16 bytes are left here, too few for another header.
    if (offset != length)
        VLOGE("inotify read ends in a partial event (%zu of %zu bytes left)", length - offset,
              length);
    return handed;
}

size_t forEachEventMask(const char* buffer, size_t length,
                        const std::function<bool(uint32_t mask)>& handle) {
    return forEachEvent(buffer, length,
                        [&](const InotifyEvent& event) { return handle(event.mask); });
}

}  // namespace vd
