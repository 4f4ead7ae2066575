// Copying files.
#pragma once

#include <string>

// Copies `source` over `destination` (truncated in place); false with the
// system's error text in `error`.
bool copyFile(const std::string& source, const std::string& destination, std::string& error);
// Replaces `destination` with a synced copy of `source` that takes the
// source's permission bits; false with the reason in `error`.
bool copyFileOfStream(const std::string& source, const std::string& destination,
                      std::string& error);
