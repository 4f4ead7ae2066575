/*
 * Collects bytes until a line is complete, appends whole lines to the current file and shifts the
 * files by renaming when the next lines do not fit. append and finish both go through writeLines,
 * which opens the file by ensureOpen, then alternates writeAll and rotate. size_ mirrors the
 * length of the current file and decides where the data is cut. No lock guards this state, so
 * calls have to come one at a time.
 */
#include "plugins/logcat/rotating_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vdlogcat {

namespace {

// Makes each parent in turn: "a/b/" leads to "a", "a/b" and "a/b/", where the last is answered by
// EEXIST, which counts as success. Starting at 1 skips the empty prefix before a leading slash.
bool makeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/')
            continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

// A limit of 0 would leave no room in a fresh file, and writeLines would rotate without end; hence
// the minimum of 1.
RotatingLog::RotatingLog(std::string folder, std::string name, size_t maxBytes, int count)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      maxBytes_(maxBytes > 0 ? maxBytes : 1),
      count_(count > 0 ? count : 1) {}

RotatingLog::~RotatingLog() {
    finish();
    closeFile();
}

std::string RotatingLog::path(int index) const {
    std::string path = folder_ + name_;
    if (index > 0)
        path += "." + std::to_string(index);
    return path;
}

void RotatingLog::closeFile() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool RotatingLog::ensureOpen() {
    struct stat st;
    // A deleted file stays writable through its open descriptor, so only a look at the path shows
    // the loss. While the descriptor is open its inode number stays taken, and a new file beside
    // it gets another one.
    if (fd_ >= 0 && stat(path(0).c_str(), &st) == 0 && st.st_ino == inode_)
        return true;
    // First use, or the file was deleted or replaced under us.
    closeFile();
    if (!folder_.empty() && !makeFolders(folder_))
        return false;
    fd_ = open(path(0).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
        closeFile();
        return false;
    }
    inode_ = st.st_ino;
    // An existing file is continued, so its length counts towards the limit.
    size_ = static_cast<size_t>(st.st_size);
    // Files beyond the count, left by an earlier run with a larger one.
    for (int index = count_; unlink(path(index).c_str()) == 0; ++index) {
    }
    return true;
}

bool RotatingLog::append(const char* data, size_t size) {
    partial_.append(data, size);
    size_t end = partial_.rfind('\n');
    if (end == std::string::npos) {
        // A line longer than a file is written in pieces.
        if (partial_.size() < maxBytes_)
            return true;
        end = partial_.size() - 1;
    }
    bool ok = writeLines(partial_.data(), end + 1);
    // Dropped even when the write failed, so the buffer does not grow while the disk refuses data.
    partial_.erase(0, end + 1);
    return ok;
}

bool RotatingLog::finish() {
    if (partial_.empty())
        return true;
    bool ok = writeLines(partial_.data(), partial_.size());
    partial_.clear();
    return ok;
}

bool RotatingLog::writeLines(const char* data, size_t size) {
    if (!ensureOpen())
        return false;
    while (size > 0) {
        size_t room = size_ < maxBytes_ ? maxBytes_ - size_ : 0;
        if (size <= room)
            return writeAll(data, size);
        // The lines that still fit, cut after a line feed.
        size_t cut = 0;
        // With a limit of 40, an empty file and lines of 9 bytes, the search starts at 40 and
        // stops at 36, after the fourth line.
        for (size_t i = room; i > 0; --i) {
            if (data[i - 1] == '\n') {
                cut = i;
                break;
            }
        }
        // When the file already holds something, cut stays 0 and the long line first gets a fresh
        // file by rotating.
        if (cut == 0 && size_ == 0)
            cut = room;  // one line longer than a whole file
        if (cut > 0 && !writeAll(data, cut))
            return false;
        data += cut;
        size -= cut;
        if (!rotate())
            return false;
    }
    return true;
}

bool RotatingLog::writeAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        // Counted after each partial write, so size_ is right even if a later one fails.
        size_ += static_cast<size_t>(n);
        dirty_ = true;
    }
    return true;
}

// Syncs first, because the descriptor is gone after closing. The renames run from the oldest down:
// with a count of 3, .1 replaces .2 before the current file becomes .1. Names not yet in use give
// ENOENT, which is no failure. With a count of 1 the file is simply removed.
bool RotatingLog::rotate() {
    sync();
    closeFile();
    if (count_ > 1) {
        for (int index = count_ - 1; index > 0; --index) {
            if (rename(path(index - 1).c_str(), path(index).c_str()) != 0 && errno != ENOENT)
                return false;
        }
    } else if (unlink(path(0).c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    return ensureOpen();
}

void RotatingLog::sync() {
    if (fd_ >= 0 && dirty_)
        fdatasync(fd_);
    dirty_ = false;
}

}  // namespace vdlogcat
