/*
 * Follows a growing file through one descriptor. open and adopt install it, and readLines moves
 * offset_ forward and holds an unfinished last line in partial_ until its newline arrives.
 */
#include "host/file_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace host {

bool FileLines::open(const std::string& path) {
    return adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool FileLines::adopt(int fd) {
    close();
    fd_ = fd;
    if (fd_ < 0 || ::fstat(fd_, &st_) != 0) {
        // The descriptor is closed even when adopting fails, so the caller must not close it
        // again.
        close();
        return false;
    }
    return true;
}

void FileLines::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    partial_.clear();
}

bool FileLines::isFile(const struct stat& other) const {
    return fd_ >= 0 && st_.st_dev == other.st_dev && st_.st_ino == other.st_ino;
}

void FileLines::moveFrom(FileLines& other) {
    close();
    fd_ = other.fd_;
    st_ = other.st_;
    offset_ = other.offset_;
    partial_.swap(other.partial_);
    // Disowned first, or the close below would shut the descriptor now held here.
    other.fd_ = -1;
    other.close();
}

void FileLines::readLines(const std::function<void(const std::string&)>& sink) {
    if (fd_ < 0)
        return;
    struct stat now;
    if (::fstat(fd_, &now) == 0 && now.st_size < offset_) {
        offset_ = 0;
        partial_.clear();
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::pread(fd_, buf, sizeof(buf), offset_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        offset_ += n;
        partial_.append(buf, static_cast<size_t>(n));
        size_t start = 0, nl;
        // With "ab\ncd" the sink gets "ab" and "cd" stays; a later "e\n" then yields "cde".
        while ((nl = partial_.find('\n', start)) != std::string::npos) {
            sink(partial_.substr(start, nl - start));
            start = nl + 1;
        }
        partial_.erase(0, start);
    }
}

}  // namespace host
