// Writing a whole buffer to a descriptor.
#pragma once

#include <stddef.h>

namespace vd {

// Writes all `size` bytes of `data` to `fd`, going on after short writes and
// interruptions. Only system calls: safe in a child forked from a threaded
// process. False when a write fails or writes nothing.
bool writeFully(int fd, const void* data, size_t size);

}  // namespace vd
