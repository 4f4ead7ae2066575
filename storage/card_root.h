// Checks on storage roots that come from outside the daemon.
#pragma once

#include <string>

#include "storage/path_checks.h"

namespace vd {

// The longest root the daemon keeps (a 128-byte buffer with its terminator).
constexpr size_t kMaxRootLength = 127;

// A card root the daemon may use: it fits, and it stays below its folder.
bool isAcceptableCardRoot(const std::string& root);

}  // namespace vd
