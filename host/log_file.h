// The files of the platform log: a ring buffer of two files.
//
// Lines are appended to "/dev/log/main". Once it has reached the rotation
// size, the writer that notices renames it to "/dev/log/main.1" (replacing
// the previous one) and every writer goes on in a new "/dev/log/main". The
// size comes from the property "persist.logd.size", read when the log is
// opened and after each rotation.
//
// Writers in threads and in forked children append with one write each on
// an O_APPEND descriptor and never wait for one another. A rotation is
// claimed with a non-blocking lock on the file being rotated, so of several
// processes that find the same file full exactly one renames it; the others
// go on in the file that follows. Lines written to the old file while it is
// renamed land in "/dev/log/main.1", so none is lost.
#pragma once

#include <stddef.h>

namespace host {

extern const char kLogFile[];          // "/dev/log/main"
extern const char kPreviousLogFile[];  // "/dev/log/main.1"
extern const char kLogSizeProperty[];  // "persist.logd.size"
constexpr size_t kDefaultLogSize = 4 * 1024 * 1024;
constexpr size_t kMinLogSize = 64 * 1024;
constexpr size_t kMaxLogSize = 256 * 1024 * 1024;

// The rotation size a value of kLogSizeProperty asks for: a number of bytes,
// optionally followed by K or M. Unset, malformed or outside
// [kMinLogSize, kMaxLogSize]: kDefaultLogSize.
size_t parseLogSize(const char* value);

// Appends whole lines to the log in a single write and rotates the file when
// it is due. Allocates nothing once the log is open in this process (or was
// open in the parent it was forked from), so forked children may call it.
void appendToLog(const char* data, size_t size);

}  // namespace host
