// One running instance per device root.
//
// A process marks itself as the one instance of its kind by an exclusive
// lock on a named file below the device root. The kernel releases the lock
// when the process ends, however it ends, so a crashed instance never blocks
// the next one. The daemon takes "/dev/locks/vestrad.lock"; the host tools
// take none.
#pragma once

#include <sys/types.h>

namespace host {

// The daemon's lock file.
constexpr const char kDaemonLockFile[] = "/dev/locks/vestrad.lock";

// Locks the absolute device file `devicePath` without waiting (its folder and the file
// are created when missing) and keeps the lock for the life of the process.
// The descriptor is close-on-exec, so the tools the process runs do not hold
// it, and a forked child holds no share of the lock. Returns 0 when taken (the
// file then holds this process's id); -1 with errno EWOULDBLOCK when another
// process holds it, with `*holder` set to that process's id (0 when unknown);
// -1 with another errno when the file cannot be locked.
int lockInstanceFile(const char* devicePath, pid_t* holder);

// For main(): takes the lock, or prints one line naming `program` (and the
// holder's id) to standard error and exits with status 2.
void lockInstanceOrExit(const char* program, const char* devicePath);

}  // namespace host
