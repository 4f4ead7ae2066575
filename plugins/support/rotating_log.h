// Rotating log files: <folder><name> is the current file; when the next line
// would make it larger than the size limit it becomes <name>.1, an older .1
// becomes .2, and so on, and at most `count` files are kept.
//
// Only whole lines are written, and a line is never split across files (one
// longer than the limit gets a file of its own). The folder is made when it
// is missing, and neither it nor the files are reached through a link.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "folder.h"

namespace vdplugin {

class RotatingLog {
  public:
    // `folder` is relative to the working folder (the device's "/") and is
    // empty or ends in "/".
    RotatingLog(std::string folder, std::string name, size_t maxBytes, int count);
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    // Takes bytes as they are read and writes the complete lines among them;
    // an unfinished last line waits for the next call. False when a write
    // failed (the lines are dropped then).
    bool append(const char* data, size_t size);
    // Writes one line of the log's own (a line feed is added).
    bool writeLine(const std::string& line);
    // Forgets an unfinished line: its source ended inside it.
    void dropPartial() { partial_.clear(); }
    // Notices a current file that was deleted, moved or replaced, or whose
    // folder was, and starts a new one in the folder. True when it did.
    bool checkFile();
    // Makes what was written durable.
    void sync();

    // The last `count` lines of the files (the current one, then .1),
    // oldest first.
    std::vector<std::string> lastLines(size_t count) const;

    // The path of file `index` relative to the working folder: 0 the current
    // one, then .1, .2 ...
    std::string path(int index) const;

  private:
    std::string fileName(int index) const;
    bool ensureOpen();
    bool writeLines(const char* data, size_t size);
    bool writeAll(const char* data, size_t size);
    bool rotate();
    void closeFile();

    const std::string folder_;
    const std::string name_;
    const size_t maxBytes_;
    const int count_;
    Descriptor dir_;
    Descriptor file_;
    size_t size_ = 0;
    bool dirty_ = false;
    std::string partial_;
};

}  // namespace vdplugin
