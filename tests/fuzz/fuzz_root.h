// The device root of a fuzz target: made on first use in TMPDIR (or /tmp),
// removed when the process exits normally, so replays leave nothing behind.
#pragma once

#include <string>

namespace vdfuzz {

// Makes the root once, points the host layer at it (the working directory
// too) and stops the log's mirror to standard error. The host path.
const std::string& fuzzRoot();

// Empties the device log every so many calls: a run of millions of inputs
// would otherwise fill the disk with error lines.
void trimLog();

}  // namespace vdfuzz
