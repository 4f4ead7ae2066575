#include "storage/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "base/error_text.h"
#include "base/write_fully.h"
#include "host/files.h"
#include "logging/vlog.h"

namespace vd {
namespace {

// Copies the rest of `from` into `to`; false with errno set on failure.
bool copyContent(int from, int to) {
    char chunk[16 * 1024];
    for (;;) {
        ssize_t n = ::read(from, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!writeFully(to, chunk, static_cast<size_t>(n))) {
            if (errno == 0)
                errno = EIO;
            return false;
        }
    }
}

int hostOpen(const char* path, int flags, mode_t mode) {
    return host::open(path, flags, mode);
}
int hostStat(const char* path, struct stat* st) {
    return host::stat(path, st);
}
int hostLstat(const char* path, struct stat* st) {
    return host::lstat(path, st);
}
int hostUnlink(const char* path) {
    return host::unlink(path);
}
int hostChmod(const char* path, mode_t mode) {
    return host::chmod(path, mode);
}

int plainOpen(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

}  // namespace

const FileCalls kDevicePathCalls = {hostOpen, hostStat, hostLstat, hostUnlink, hostChmod};
const FileCalls kMappedPathCalls = {plainOpen, ::stat, ::lstat, ::unlink, ::chmod};

bool replaceFile(const FileCalls& calls, const char* source, const char* destination,
                 const char* from, const char* to, FixedText& error) {
    VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", source, destination);
    struct stat existing;
    if (calls.lstat(to, &existing) == 0) {
        if (calls.unlink(to) != 0) {
            error << errorText(errno);
            VLOGE("Error: Could not delete existing destination file: %s, error = %s", destination,
                  error.c_str());
            return false;
        }
        VLOGD("Deleted existing destination file: %s", destination);
    }
    int in = calls.open(from, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) {
        error << errorText(errno);
        VLOGE("Error: Could not open source file: %s, error = %s", source, error.c_str());
        return false;
    }
    int out = calls.open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        error << errorText(errno);
        VLOGE("Error: Could not open destination file: %s, error = %s", destination, error.c_str());
        ::close(in);
        return false;
    }
    errno = 0;
    if (!copyContent(in, out)) {
        error << "Error: Could not copy file content, with error :" << errorText(errno);
        VLOGE("%s to dest path : %s", error.c_str(), destination);
        ::close(in);
        ::close(out);
        return false;
    }
    ::close(in);
    if (::fsync(out) != 0)
        VLOGE("Error: Could not fsync destination file: %s, error = %s", destination,
              errorText(errno));
    // Nothing is buffered above the descriptor: a failed close is the lost flush.
    if (::close(out) != 0) {
        error << "Error: Failed to flush destination file, with error :" << errorText(errno);
        VLOGE("%s: to dest path : %s", error.c_str(), destination);
        return false;
    }
    struct stat st;
    if (calls.stat(from, &st) != 0)
        VLOGE("Error: Could not get source file permissions: %s, error = %s", source,
              errorText(errno));
    else
        calls.chmod(to, st.st_mode & 07777);
    return true;
}

}  // namespace vd
