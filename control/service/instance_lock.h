// One vd_service per device root: an exclusive lock on a pid file below the
// root, held for the life of the process.
#pragma once

#include <sys/types.h>

#include <string>

namespace vdservice {

// Takes the lock on the device file `devicePath` and writes this process's
// id into it. Returns the descriptor to keep open, or -1: `holder` is then
// the pid of the process holding the lock (0 when unknown) and `error` says
// what failed when nobody holds it.
int takeInstanceLock(const std::string& devicePath, pid_t& holder, std::string& error);

}  // namespace vdservice
