// Reads the platform log as a person sees it: "/dev/log/main.1", then
// "/dev/log/main", and, when following, on across rotations. Used by the
// logcat stand-in and by the reference service's log operation.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "host/file_lines.h"
#include "host/log_filter.h"

namespace host {

class LogReader {
  public:
    // Opens both files of the current device root; a missing file reads as
    // empty.
    LogReader();

    // Hands each complete line added since the last call to `sink`, the
    // previous file's before the current file's. Rotations since the last
    // call are followed: the renamed file is read to its end (twice: lines
    // its writers add before they move on land there), a file rotated in
    // between and never seen is read whole while it is still "main.1", and
    // the new current file from its start, so no line is lost or read twice.
    void readLines(const std::function<void(const std::string&)>& sink);
    // The same in blocks of whole lines, each with its line feed; returns
    // the bytes handed out.
    size_t readBlocks(const std::function<void(const char*, size_t)>& sink);
    // The same straight into the pipe `out` where it can (see
    // FileLines::passLines), else through `sink`.
    size_t passBlocks(int out, const std::function<void(const char*, size_t)>& sink);

  private:
    // Takes what was added to each file with `take` (which returns the
    // bytes it took), following rotations as readLines says.
    size_t follow(const std::function<size_t(FileLines&)>& take);

    std::string mainPath_;
    std::string previousPath_;
    FileLines current_, previous_;
    // The previous file is let go once it has been quiet for a few looks
    // (its late writers are long done), so that the last hold on a rotated
    // file, and the work of freeing it, is not the reader's; it is still
    // known by its device and inode.
    bool previousKnown_ = false;
    struct stat previousSeen_ = {};
    int quietLooks_ = 0;
};

// The lines a person asks of the log: those a filter shows, from the first
// whose time is at or after `since` on (when `fromTime`), and of them only
// the last `last` (0: all of them).
struct LogSelection {
    bool fromTime = false;
    uint64_t since = 0;  // a key of host/log_time.h
    size_t last = 0;
};

// Reads what `reader` has (readLines) and hands `sink` the lines `filter`
// shows and `selection` picks, in order.
void readSelected(LogReader& reader, const LogFilter& filter, const LogSelection& selection,
                  const std::function<void(const std::string&)>& sink);

}  // namespace host
