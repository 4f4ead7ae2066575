// Reading files.
#pragma once

#include <stddef.h>

#include <string>

namespace vd {
// The largest file fileReader reads: 8 MiB. A configuration document the
// daemon writes holds a few kilobytes per module (values are at most 4,095
// bytes each), so anything near this size is no document of its own.
constexpr size_t kMaxFileReaderBytes = 8u << 20;
}  // namespace vd

// The whole file as a zero-terminated array (free with delete[]), or null:
// also for anything but a regular file reached without a link, and for a
// file larger than kMaxFileReaderBytes (with an error line).
char* fileReader(const char* path);
// The same, with the number of bytes read (the text may hold zero bytes).
char* fileReader(const char* path, size_t& size);
// True when the file can be opened for reading, and for a link or special
// file standing there (which the readers and copies refuse); never blocks.
bool isFileExists(const std::string& path);
