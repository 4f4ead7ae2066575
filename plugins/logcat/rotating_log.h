// Rotating log files: <folder><name> is the current file; when the next line
// would make it larger than the size limit it becomes <name>.1, an older .1
// becomes .2, and so on, and at most `count` files are kept.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

namespace vdlogcat {

class RotatingLog {
  public:
    // `folder` is empty or ends in "/"; relative paths are below the working
    // directory.
    RotatingLog(std::string folder, std::string name, size_t maxBytes, int count);
    ~RotatingLog();
    RotatingLog(const RotatingLog&) = delete;
    RotatingLog& operator=(const RotatingLog&) = delete;

    // Takes bytes as they are read and writes the complete lines among them;
    // a line is split only when it alone is longer than the size limit. The
    // folder and the current file are made again when they have gone (the
    // logs were deleted). False when a write failed.
    bool append(const char* data, size_t size);
    // Writes a last, unterminated line.
    bool finish();
    // Makes what was written durable.
    void sync();

    // The path of file `index`: 0 the current one, then .1, .2 ...
    std::string path(int index) const;

  private:
    bool ensureOpen();
    bool writeLines(const char* data, size_t size);
    bool writeAll(const char* data, size_t size);
    bool rotate();
    void closeFile();

    const std::string folder_;
    const std::string name_;
    const size_t maxBytes_;
    const int count_;
    int fd_ = -1;
    ino_t inode_ = 0;
    size_t size_ = 0;
    bool dirty_ = false;
    std::string partial_;
};

}  // namespace vdlogcat
