// Copies of the files of a device folder, as the recovery, tombstone and
// ANR modules keep them: each version of a source file is copied once.
#pragma once

#include <stdint.h>

#include <set>
#include <string>

#include "stop_signal.h"

namespace vdplugin {

struct MirrorOptions {
    std::string source;  // relative to the working folder, ending in "/"
    std::string target;  // the module's folder, likewise
    // 0: a copy keeps its source's name and replaces an older version's
    // copy. Otherwise copies are named "<name>_<modification time>", so a
    // name the source reuses for a new file gets a copy of its own, and at
    // most `keep` of them stay (the oldest go).
    int keep = 0;
    // A file longer than this is not copied.
    uint64_t maxBytes = 64u << 20;
    // Nor one whose copy would leave less than this share of the target's
    // storage free.
    int freeFloorPercent = 5;
};

// What was not copied, and why, is written as a line to this file in the
// target folder (the module's log; at most kSkippedLogBytes, then it
// starts anew, the one before kept as ".1").
constexpr const char kSkippedLog[] = "skipped_copies.log";
constexpr long kSkippedLogBytes = 64 * 1024;

// The versions copied so far (name, size and modification time), so that a
// copy deleted from the target is not made again. Owned by the module, used
// by one run at a time.
using CopiedVersions = std::set<std::string>;

// Copies each regular file of the source (no link, no dot file) whose
// current version has no copy yet and was not copied before; with `keep`,
// only the newest `keep` files are looked at. A copy keeps the source's
// holes. A file over `maxBytes` is passed over for good (its version counts
// as done); one that does not fit above the free-space floor is looked at
// again in the next pass. Each is noted once in kSkippedLog. Returns the
// number copied.
int mirrorPass(const MirrorOptions& options, CopiedVersions& copied, const StopSignal& stop);

// Mirrors at once and after every change in the source folder, until the
// signal is raised. A source folder that is missing, or goes, is looked for
// again every second.
void mirrorUntilStopped(const MirrorOptions& options, CopiedVersions& copied,
                        const StopSignal& stop);

// Changes are mirrored once the folder has been quiet this long, so a file
// still being written is copied when it is done.
constexpr int kMirrorQuietMs = 300;

}  // namespace vdplugin
