// The bench root of a benchmark that runs the daemon as a process.
#pragma once

#include <string>

namespace vdbench {

// The bench root, laid out on the first call for a daemon that stores below
// "/sdcard/" at API level `sdk` (35: secure mode, 34: normal mode): the build
// tree located, and a settings tool that answers a later boot, so the daemon
// does not wait for the boot to settle.
const std::string& daemonRoot(const char* sdk);

}  // namespace vdbench
