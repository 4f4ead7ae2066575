// Processes as /proc shows them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vdtest {

// The children of `parent` whose command name is `name`, zombies included
// (a child that was not reaped is still listed).
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name);

// True when `pid` has ended: gone, or a zombie left to whoever adopted it.
bool processEnded(pid_t pid);

}  // namespace vdtest
