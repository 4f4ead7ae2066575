// Plug-ins pause as long as the daemon does.
#include "modules/Module"

#include "host/clock.h"

namespace vdsdk {

std::chrono::nanoseconds pauseLength(std::chrono::nanoseconds duration) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration * host::timeScale());
}

}  // namespace vdsdk
