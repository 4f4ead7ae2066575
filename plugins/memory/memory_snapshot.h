// The memory module's snapshots: one file per snapshot with the system's
// memory and every process's, and the limit on how many are kept.
#pragma once

#include <time.h>

#include <string>

namespace vdmemory {

// The text of one snapshot: a heading with the local time, "/proc/meminfo"
// as it is, and one line per process (largest resident set first) with its
// resident, proportional and swapped memory in kB. `procRoot` is the
// kernel's "/proc" (tests give a folder laid out alike).
std::string snapshotText(const std::string& procRoot, const struct timespec& wall);

// "memory_YYYYMMDD-HHMMSS.txt" for the local time, with "-N" before the
// extension for the N-th other snapshot of the same second.
std::string snapshotName(const struct timespec& wall, int other);
// True for the names snapshotName makes.
bool isSnapshotName(const std::string& name);

// Writes `text` as the file `name` of `folder` (relative to the working
// folder, made when missing): whole or not at all, never through a link. A
// name taken already gets the next "-N". Returns the name written, or "".
std::string writeSnapshot(const std::string& folder, const struct timespec& wall,
                          const std::string& text);

// Deletes the oldest snapshots of `folder` beyond `keep`. `newest`, the last
// one written, is one of them and always stays (a clock set back may give it
// an older name); empty when there is none.
void keepNewest(const std::string& folder, int keep, const std::string& newest);

}  // namespace vdmemory
