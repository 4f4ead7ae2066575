// Copying files. Both copies take only a regular source reached without a
// link, copy no more than it held when they began, and complete the new file
// beside the destination before it replaces the old one, so a failed copy
// leaves the destination as it was.
#pragma once

#include <string>

// Copies `source` over `destination`; false with the system's error text in
// `error`.
bool copyFile(const std::string& source, const std::string& destination, std::string& error);
// Replaces `destination` with a synced copy of `source` that takes the
// source's permission bits; false with the reason in `error`.
bool copyFileOfStream(const std::string& source, const std::string& destination,
                      std::string& error);
