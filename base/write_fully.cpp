/*
 * Loops over write, advancing past what each call accepted; an interrupted call is repeated from
 * the same position, and size zero succeeds without any call.
 */
#include "base/write_fully.h"

#include <errno.h>
#include <unistd.h>

namespace vd {

bool writeFully(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, next, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        next += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace vd
