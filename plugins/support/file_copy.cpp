#include "file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "folder.h"

namespace vdplugin {

namespace {

// Writes all of `size` bytes at `offset`.
bool writeAt(int fd, const char* data, size_t size, off_t offset) {
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Copies bytes [from, to) of `in` to the same place in `out`; false (and
// `result` set) on a failed write or a stop. A source cut meanwhile ends
// the copy with what there was.
bool copyRange(int in, int out, off_t from, off_t to, std::vector<char>& buffer,
               const StopSignal& stop, CopyResult& result, bool& ended) {
    for (off_t at = from; at < to;) {
        if (stop.raised()) {
            result = CopyResult::Stopped;
            return false;
        }
        size_t want = static_cast<size_t>(std::min<off_t>(to - at, buffer.size()));
        ssize_t got = pread(in, buffer.data(), want, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ended = true;
            return true;
        }
        if (!writeAt(out, buffer.data(), static_cast<size_t>(got), at)) {
            result = CopyResult::Failed;
            return false;
        }
        at += got;
    }
    return true;
}

}  // namespace

CopyResult copyFileAt(int fromDir, const std::string& name, int toDir, const std::string& toName,
                      const StopSignal& stop) {
    Descriptor in(openRegularFile(fromDir, name.c_str()));
    struct stat st;
    if (!in.valid() || fstat(in.get(), &st) != 0)
        return CopyResult::Failed;
    // A dot name is never a copy, so a folder scan passes it over.
    std::string part = "." + toName + ".part";
    unlinkat(toDir, part.c_str(), 0);
    Descriptor out(openat(toDir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0664));
    if (!out.valid())
        return CopyResult::Failed;
    CopyResult result = CopyResult::Copied;
    std::vector<char> buffer(256 * 1024);
    // Only the data is copied; the holes between stay holes. Where the file
    // system cannot tell them apart, everything is data.
    const off_t size = st.st_size;
    off_t length = 0;  // of what was there to copy
    bool ended = false;
    for (off_t at = 0; at < size && !ended && result == CopyResult::Copied;) {
        off_t data = lseek(in.get(), at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) {
            length = size;  // a hole up to the end
            break;
        }
        off_t hole = data >= 0 ? lseek(in.get(), data, SEEK_HOLE) : -1;
        if (data < 0 || hole < 0) {
            data = at;
            hole = size;
        }
        data = std::min(data, size);
        hole = std::min(hole, size);
        if (!copyRange(in.get(), out.get(), data, hole, buffer, stop, result, ended))
            break;
        length = hole;
        at = hole;
    }
    if (result == CopyResult::Copied && ended) {
        struct stat now;
        length = fstat(in.get(), &now) == 0 ? std::min(now.st_size, size) : length;
    }
    if (result == CopyResult::Copied) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (ftruncate(out.get(), length) != 0 || futimens(out.get(), times) != 0 ||
            fsync(out.get()) != 0 || renameat(toDir, part.c_str(), toDir, toName.c_str()) != 0) {
            result = CopyResult::Failed;
        }
    }
    if (result != CopyResult::Copied)
        unlinkat(toDir, part.c_str(), 0);
    return result;
}

}  // namespace vdplugin
