#include "rotating_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vdplugin {

namespace {

// Device and inode together identify a file whatever name leads to it.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Up to `count` complete lines from the end of the regular file `name` in
// `dir`, oldest first; only its last 64 KiB are read.
std::vector<std::string> tailLines(int dir, const std::string& name, size_t count) {
    std::vector<std::string> lines;
    Descriptor fd(openRegularFile(dir, name.c_str()));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || st.st_size <= 0)
        return lines;
    const off_t kTail = 64 * 1024;
    off_t start = st.st_size > kTail ? st.st_size - kTail : 0;
    std::string text(static_cast<size_t>(st.st_size - start), '\0');
    ssize_t got = pread(fd.get(), &text[0], text.size(), start);
    if (got <= 0)
        return lines;
    // The file may have shrunk since its size was taken, so only the bytes really read are
    // searched.
    text.resize(static_cast<size_t>(got));
    // Only lines that end in a line feed, and none cut by the start.
    size_t end = text.rfind('\n');
    // A start inside the file probably cuts a line, so everything up to the first line feed is
    // skipped. For a tail of "cut\nrest", `first` is 4 and `end` is 3, which leaves no complete
    // line.
    size_t first = start == 0 ? 0 : text.find('\n') + 1;
    if (end == std::string::npos || first > end)
        return lines;
    for (size_t at = first; at <= end;) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return lines;
}

}  // namespace

// Limits of zero or less become 1, so there is at least the current file and an empty file always
// has room for a byte.
RotatingLog::RotatingLog(std::string folder, std::string name, size_t maxBytes, int count)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      maxBytes_(maxBytes > 0 ? maxBytes : 1),
      count_(count > 0 ? count : 1) {}

// Index 0 is the current file, and higher numbers are older ones.
std::string RotatingLog::fileName(int index) const {
    return index > 0 ? name_ + "." + std::to_string(index) : name_;
}

std::string RotatingLog::path(int index) const {
    return folder_ + fileName(index);
}

void RotatingLog::closeFile() {
    file_.reset();
    dir_.reset();
}

bool RotatingLog::ensureOpen() {
    if (file_.valid())
        return true;
    closeFile();
    dir_.reset(openFolder(folder_, true));
    if (!dir_.valid())
        return false;
    // O_NOFOLLOW turns a link at the name into ELOOP, handled below. O_NONBLOCK keeps a FIFO
    // without a reader from hanging the open, and the type check afterwards refuses whatever is
    // not a regular file.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(dir_.get(), name_.c_str(), flags, 0664);
    if (fd < 0 && errno == ELOOP) {
        // A link planted at the file's name: the link goes, never its target.
        unlinkat(dir_.get(), name_.c_str(), 0);
        fd = openat(dir_.get(), name_.c_str(), flags, 0664);
    }
    file_.reset(fd);
    struct stat st;
    if (!file_.valid() || fstat(file_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        closeFile();
        return false;
    }
    // Writing goes on at the end of an existing file, so its present length counts towards the
    // limit.
    size_ = static_cast<size_t>(st.st_size);
    // Files beyond the count, left by an earlier run with a larger one.
    for (int index = count_; unlinkat(dir_.get(), fileName(index).c_str(), 0) == 0; ++index) {
    }
    return true;
}

// True means that a file was opened by this call. False means that the old one is still in place,
// or that opening failed.
bool RotatingLog::checkFile() {
    if (!file_.valid())
        return ensureOpen();
    struct stat mine, named, folder;
    // A deleted file stays writable through its descriptor, so the link count and the file now at
    // the name are both checked.
    bool same = fstat(file_.get(), &mine) == 0 && mine.st_nlink > 0 &&
                fstatat(dir_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(mine, named);
    if (same) {
        // The folder may have been moved or replaced with the file in it.
        Descriptor now(openFolder(folder_, false));
        struct stat held;
        same = now.valid() && fstat(now.get(), &folder) == 0 && fstat(dir_.get(), &held) == 0 &&
               sameFile(folder, held);
    }
    if (same)
        return false;
    // The old file may live on under another name, so its lines are synced before it is let go.
    sync();
    closeFile();
    return ensureOpen();
}

bool RotatingLog::append(const char* data, size_t size) {
    if (partial_.empty()) {
        // Whole lines are written from where they are.
        const char* last = static_cast<const char*>(memrchr(data, '\n', size));
        if (last == nullptr) {
            partial_.assign(data, size);
            return true;
        }
        size_t whole = static_cast<size_t>(last + 1 - data);
        bool ok = writeLines(data, whole);
        partial_.assign(data + whole, size - whole);
        return ok;
    }
    partial_.append(data, size);
    size_t end = partial_.rfind('\n');
    if (end == std::string::npos)
        return true;
    bool ok = writeLines(partial_.data(), end + 1);
    partial_.erase(0, end + 1);
    return ok;
}

// Bypasses the unfinished text held by append, so this line lands between whole lines and never
// inside one.
bool RotatingLog::writeLine(const std::string& line) {
    std::string text = line + "\n";
    return writeLines(text.data(), text.size());
}

bool RotatingLog::writeLines(const char* data, size_t size) {
    if (!ensureOpen())
        return false;
    while (size > 0) {
        size_t room = size_ < maxBytes_ ? maxBytes_ - size_ : 0;
        if (size <= room)
            return writeAll(data, size);
        // The lines that still fit, cut after a line feed.
        const char* fits = room > 0 ? static_cast<const char*>(memrchr(data, '\n', room)) : nullptr;
        size_t cut = fits != nullptr ? static_cast<size_t>(fits - data) + 1 : 0;
        if (cut == 0 && size_ == 0) {
            // One line longer than a whole file: it alone fills this one.
            const void* nl = memchr(data, '\n', size);
            cut = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - data) + 1
                                : size;
        }
        if (cut > 0 && !writeAll(data, cut))
            return false;
        data += cut;
        size -= cut;
        if (size > 0 && !rotate())
            return false;
    }
    return true;
}

// A write may take only part of the data, so the size is advanced by what was really written, even
// if a later step fails.
bool RotatingLog::writeAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = write(file_.get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        size_ += static_cast<size_t>(n);
        dirty_ = true;
    }
    return true;
}

bool RotatingLog::rotate() {
    sync();
    file_.reset();
    if (count_ > 1) {
        // Goes from the oldest down, so each rename frees the name for the next. With three files,
        // ".1" replaces ".2" and then the current file becomes ".1". A missing file in the row is
        // no error.
        for (int index = count_ - 1; index > 0; --index) {
            if (renameat(dir_.get(), fileName(index - 1).c_str(), dir_.get(),
                         fileName(index).c_str()) != 0 &&
                errno != ENOENT) {
                closeFile();
                return false;
            }
        }
    } else if (unlinkat(dir_.get(), name_.c_str(), 0) != 0 && errno != ENOENT) {
        closeFile();
        return false;
    }
    dir_.reset();
    return ensureOpen();
}

void RotatingLog::sync() {
    if (file_.valid() && dirty_)
        fdatasync(file_.get());
    dirty_ = false;
}

// Opens the folder anew without creating it, so it works before anything is written and leaves the
// held descriptors alone.
std::vector<std::string> RotatingLog::lastLines(size_t count) const {
    std::vector<std::string> lines;
    Descriptor dir(openFolder(folder_, false));
    if (!dir.valid() || count == 0)
        return lines;
    lines = tailLines(dir.get(), name_, count);
    // Only the newest rotated file is consulted as well, so fewer lines than asked for may come
    // back.
    if (lines.size() < count && count_ > 1) {
        std::vector<std::string> older = tailLines(dir.get(), fileName(1), count - lines.size());
        lines.insert(lines.begin(), older.begin(), older.end());
    }
    return lines;
}

}  // namespace vdplugin
