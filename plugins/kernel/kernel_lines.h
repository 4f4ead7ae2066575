// The lines of the kernel module's files: dmesg's "[seconds.micros] message"
// lines, and the module's own marker lines that map kernel time to wall time.
#pragma once

#include <stdint.h>
#include <time.h>

#include <string>
#include <vector>

namespace vdkernel {

// The kernel time of a dmesg line in microseconds; false when the line does
// not start with one.
bool kernelKey(const std::string& line, uint64_t& key);

// "[  1234.567890] KernelModule: wall time 2024-01-31 23:59:59.123456 +0100,
// boot <id>": the kernel time `kernel` (the monotonic clock, which the
// kernel's time stamps follow) is the local wall time `wall`.
std::string markerLine(const struct timespec& kernel, const struct timespec& wall,
                       const std::string& bootId);
bool isMarker(const std::string& line);
// The boot a marker names; empty for other lines.
std::string markerBoot(const std::string& line);

// Of the last lines of the stored files, the kernel lines a capture goes on
// after (at most `keep`, oldest first); none when they are of another boot:
// the last marker names another one, or the last line's time is later than
// `uptimeMicros`.
std::vector<std::string> resumeLines(const std::vector<std::string>& tail,
                                     const std::string& bootId, uint64_t uptimeMicros, size_t keep);

}  // namespace vdkernel
