// Reads the platform log as a person sees it: "/dev/log/main.1", then
// "/dev/log/main", and, when following, on across rotations. Used by the
// logcat stand-in and by the reference service's log operation.
#pragma once

#include <functional>
#include <string>

#include "host/file_lines.h"

namespace host {

class LogReader {
  public:
    // Opens both files of the current device root; a missing file reads as
    // empty.
    LogReader();

    // Hands each complete line added since the last call to `sink`, the
    // previous file's before the current file's. A rotation since the last
    // call is followed: the renamed file is read to its end and the new
    // current file from its start, so no line is lost or read twice.
    void readLines(const std::function<void(const std::string&)>& sink);

  private:
    std::string mainPath_;
    FileLines current_, previous_;
};

}  // namespace host
