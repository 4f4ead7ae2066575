// Reaching the console of a vd_service run with "--http": its address read
// from the service's standard output, and raw connections to it.
#pragma once

#include <string>

#include "tests/support/daemon_process.h"

namespace vdtest {

struct ConsoleAddress {
    int port = 0;
    std::string token;
};

// Waits until `service` has written "ready on" to the host file `stdoutPath`,
// then reads the console's address from what it wrote before it
// ("vd_service: console on http://127.0.0.1:PORT/?token=TOKEN"). False when
// the service ended first or named no console; `out` gets what it wrote.
bool awaitConsole(DaemonProcess& service, const std::string& stdoutPath, ConsoleAddress& address,
                  std::string& out);

// A raw connection to 127.0.0.1:`port`; -1 when it is refused.
int connectLoopback(int port);

// What arrives on `fd` until it holds `until` (empty: until the end) or
// `timeoutMs` pass; `ended` says whether the connection was closed.
std::string readOn(int fd, const std::string& until, int timeoutMs, bool* ended = nullptr);

}  // namespace vdtest
