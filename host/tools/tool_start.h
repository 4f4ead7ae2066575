// The start of a host tool's main().
#pragma once

namespace vdtool {

// Prints `usage` to standard output and exits 0 when any argument is
// "--help" or "-h", before the platform is looked at, so help works on any
// environment; otherwise sets the platform up (host::initPlatformOrExit).
void startTool(const char* program, int argc, char** argv, const char* usage);

}  // namespace vdtool
