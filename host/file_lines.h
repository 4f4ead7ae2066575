// A text file of the device read line by line as it grows, through a
// descriptor, so that a rename (the log's rotation) does not lose the lines
// written to it until then. Used by the log reader and the dmesg stand-in.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

namespace host {

// A sink of blocks of whole lines (each with its line feed) that hands each
// line to `sink`, without its line feed. `sink` must outlive it.
std::function<void(const char*, size_t)> eachLine(
        const std::function<void(const std::string&)>& sink);

class FileLines {
  public:
    FileLines() = default;
    ~FileLines() { close(); }
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    // Opens the file at a host path; false when it cannot be read.
    bool open(const std::string& path);
    // Opens `fd`, which it then owns.
    bool adopt(int fd);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // True when `other` is the file this one reads.
    bool isFile(const struct stat& other) const;
    // The file's status when it was opened (device and inode name it).
    const struct stat& opened() const { return st_; }
    // Takes over `other`'s file and position; `other` is closed.
    void moveFrom(FileLines& other);

    // Hands each complete line added since the last call to `sink`; a file
    // that became shorter (cleared) is read again from its start.
    void readLines(const std::function<void(const std::string&)>& sink);
    // The same in blocks of whole lines, each line with its line feed, as
    // they were read (no copy of most of them): for readers that pass the
    // lines on. Returns the bytes handed out.
    size_t readBlocks(const std::function<void(const char*, size_t)>& sink);
    // The same straight into the pipe `out` (splice: the bytes are not
    // copied through this process), up to the last line feed there is.
    // Returns the bytes passed on, 0 for none, -1 when this way does not
    // serve (a line begun in an earlier read, a line longer than the look
    // back, no pipe at `out`): then read the lines instead.
    ssize_t passLines(int out);

  private:
    int fd_ = -1;
    struct stat st_ = {};
    off_t offset_ = 0;
    std::string partial_;
    std::string buffer_;
};

}  // namespace host
