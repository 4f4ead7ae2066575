/*
 * Follows a growing file through a kept descriptor and hands on whole lines. offset_ marks how far
 * the file was taken, and partial_ holds the start of a line whose line feed has not arrived yet.
 * readLines splits what readBlocks delivers, while passLines moves bytes to a pipe without reading
 * most of them; both advance offset_, so after a -1 from passLines readBlocks goes on from the
 * same place.
 */
#include "host/file_lines.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace host {

std::function<void(const char*, size_t)> eachLine(
        const std::function<void(const std::string&)>& sink) {
    const auto* to = &sink;
    return [to](const char* data, size_t size) {
        const char* end = data + size;
        // Each block must end with a line feed, as those from readBlocks do: the search below
        // counts on finding one.
        while (data < end) {
            const char* nl = static_cast<const char*>(memchr(data, '\n', end - data));
            (*to)(std::string(data, nl));
            data = nl + 1;
        }
    };
}

bool FileLines::open(const std::string& path) {
    return adopt(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool FileLines::adopt(int fd) {
    close();
    fd_ = fd;
    if (fd_ < 0 || ::fstat(fd_, &st_) != 0) {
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
    // Given up before the close, which would otherwise close the descriptor this object now owns.
    other.fd_ = -1;
    other.close();
}

void FileLines::readLines(const std::function<void(const std::string&)>& sink) {
    readBlocks(eachLine(sink));
}

// offset_ also counts the bytes kept in partial_. With "ab\ncd" in the file, the sink gets "ab\n"
// and "cd" is kept; once "e\nf" is added, it gets "cde\n", "f" is kept and the call returns 4.
size_t FileLines::readBlocks(const std::function<void(const char*, size_t)>& sink) {
    if (fd_ < 0)
        return 0;
    struct stat now;
    if (::fstat(fd_, &now) == 0 && now.st_size < offset_) {
        offset_ = 0;
        partial_.clear();
    }
    constexpr size_t kRead = 256 * 1024;
    buffer_.resize(kRead);
    size_t handed = 0;
    for (;;) {
        ssize_t n = ::pread(fd_, &buffer_[0], kRead, offset_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        offset_ += n;
        const char* data = buffer_.data();
        const char* end = data + n;
        if (!partial_.empty()) {
            // The line begun in the last read ends in this one, or not yet.
            const char* nl = static_cast<const char*>(memchr(data, '\n', end - data));
            if (nl == nullptr) {
                partial_.append(data, end);
                continue;
            }
            partial_.append(data, nl + 1);
            sink(partial_.data(), partial_.size());
            handed += partial_.size();
            partial_.clear();
            data = nl + 1;
        }
        const char* last =
                data < end ? static_cast<const char*>(memrchr(data, '\n', end - data)) : nullptr;
        if (last != nullptr) {
            sink(data, static_cast<size_t>(last + 1 - data));
            handed += static_cast<size_t>(last + 1 - data);
            data = last + 1;
        }
        partial_.append(data, end);
        // A short read means the end was reached for now, which saves another pread.
        if (static_cast<size_t>(n) < kRead)
            break;
    }
    return handed;
}

ssize_t FileLines::passLines(int out) {
    if (fd_ < 0)
        return 0;
    // The start of this line lies before offset_, in memory, so a splice from there would lose it.
    if (!partial_.empty())
        return -1;
    struct stat now;
    if (::fstat(fd_, &now) != 0)
        return -1;
    if (now.st_size < offset_)
        return -1;  // cleared: the read resets
    off_t end = now.st_size;
    if (end == offset_)
        return 0;
    // Where the last whole line ends: looked for in the last bytes only.
    constexpr off_t kLookBack = 4096;
    char tail[kLookBack];
    off_t from = end - offset_ > kLookBack ? end - kLookBack : offset_;
    ssize_t got = ::pread(fd_, tail, static_cast<size_t>(end - from), from);
    if (got <= 0)
        return -1;
    const char* nl = static_cast<const char*>(memrchr(tail, '\n', static_cast<size_t>(got)));
    if (nl == nullptr)
        return end - offset_ > kLookBack ? -1 : 0;  // only an unfinished line so far
    // With offset_ 1000 and size 10000 the tail starts at 5904; a last line feed at index 4000
    // gives stop 9905, and the 95 bytes after it wait.
    const off_t stop = from + (nl - tail) + 1;
    ssize_t passed = 0;
    while (offset_ < stop) {
        loff_t at = offset_;
        ssize_t n = ::splice(fd_, &at, out, nullptr, static_cast<size_t>(stop - offset_),
                             SPLICE_F_MOVE);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return passed > 0 ? passed : -1;
        // Advanced after each splice, so a failure partway resumes at the first byte not yet
        // passed.
        offset_ = at;
        passed += n;
    }
    return passed;
}

}  // namespace host
