// Processes as /proc shows them.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace vdtest {

// The children of `parent` whose command name is `name`, zombies included
// (a child that was not reaped is still listed).
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name);

// True when `pid` has ended: gone, or a zombie left to whoever adopted it.
bool processEnded(pid_t pid);

// The threads of `pid` (0: this process).
size_t threadCount(pid_t pid = 0);

// What the open descriptors of `pid` (0: this process) refer to, one
// "fd -> target" text each, in descriptor order.
std::vector<std::string> openDescriptors(pid_t pid = 0);

}  // namespace vdtest
