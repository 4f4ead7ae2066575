// A temporary device root for a benchmark run.
#pragma once

#include <string>

namespace vdbench {

// Creates a device root under $TMPDIR, points the host layer at it and
// silences the log's mirror to standard error. Removed at exit.
const std::string& benchRoot();

// Sets VESTRAD_BUILD_DIR, unless set, to the build tree two levels above
// this program (build/bench/...), for the helpers that find its programs.
void locateBuildTree();

// Marks a benchmark for bench/run: `target` is the ratio it must stay under.
// Pairs named "<case>/vestrad" and "<case>/baseline" are compared by time.
std::string targetLabel(double target);

}  // namespace vdbench
