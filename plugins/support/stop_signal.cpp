/*
 * Implements the stop request as an eventfd counter that starts at zero and is written by raise.
 * Nothing here reads the counter, so a signal once raised stays raised for every later poll.
 * raised is a wait of no length.
 */
#include "stop_signal.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace vdplugin {

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0)
        close(fd_);
}

void StopSignal::raise() {
    if (fd_ < 0)
        return;
    uint64_t one = 1;
    while (write(fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

bool StopSignal::raised() const {
    return waitFor(std::chrono::nanoseconds(0));
}

bool StopSignal::waitFor(std::chrono::nanoseconds timeout) const {
    if (fd_ < 0)
        return true;
    // Fixed once, so a poll interrupted by a system signal does not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        // Round up, so that a short wait still waits.
        int ms = left.count() <= 0
                         ? 0
                         : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
        struct pollfd ready = {fd_, POLLIN, 0};
        int n = poll(&ready, 1, ms);
        if (n > 0)
            return true;
        if (n == 0 && ms == 0)
            return false;
        if (n < 0 && errno != EINTR)
            return false;
        // A wait beyond the cap of 1 << 30 milliseconds gets here early and polls again for the
        // rest.
        if (n == 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

}  // namespace vdplugin
