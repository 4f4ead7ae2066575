// Reading the kernel's small text files ("/proc/...", "/sys/...").
#pragma once

#include <stddef.h>

#include <string>

namespace vdplugin {

// The file's text, at most `limit` bytes; empty when it cannot be read (a
// process's files go when it ends).
std::string readKernelFile(const std::string& path, size_t limit = 4 * 1024 * 1024);

}  // namespace vdplugin
