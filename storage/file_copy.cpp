#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"
#include "logging/vlog.h"
#include "storage/system_helpers.h"

namespace {

// Copies the rest of `from` into `to`; false (errno set) on a read or write
// failure.
bool copyStream(FILE* from, FILE* to) {
    char buffer[64 * 1024];
    for (;;) {
        size_t got = fread(buffer, 1, sizeof(buffer), from);
        if (got > 0 && fwrite(buffer, 1, got, to) != got)
            return false;
        if (got < sizeof(buffer)) {
            if (ferror(from)) {
                if (errno == 0)
                    errno = EIO;
                return false;
            }
            return true;
        }
    }
}

std::string errorText() {
    return strerror(errno);
}

}  // namespace

bool copyFile(const std::string& source, const std::string& destination, std::string& error) {
    VLOGD("copyFile::sourcePath == %s, destination path == %s", source.c_str(),
          destination.c_str());
    FILE* from = host::fopen(source.c_str(), "rb");
    if (from == nullptr) {
        error = errorText();
        VLOGE("Error: Could not open source file: error == %s ", error.c_str());
        return false;
    }
    FILE* to = host::fopen(destination.c_str(), "wb");
    if (to == nullptr) {
        error = errorText();
        VLOGD("Error: Could not open destination file: error == %s ", error.c_str());
        fclose(from);
        return false;
    }
    errno = 0;
    bool copied = copyStream(from, to);
    if (copied && fflush(to) != 0)
        copied = false;  // the data never reached the file
    if (!copied)
        error = errorText();
    fclose(from);
    if (fclose(to) != 0 && copied) {
        copied = false;
        error = errorText();
    }
    if (!copied) {
        VLOGD("Error: Could not copy file contents to: %s", destination.c_str());
        return false;
    }
    error.clear();
    return true;
}

bool copyFileOfStream(const std::string& source, const std::string& destination,
                      std::string& error) {
    const char* src = source.c_str();
    const char* dst = destination.c_str();
    VLOGD("copyFileOfStream::sourcePath == %s, destination path == %s", src, dst);
    struct stat existing;
    if (host::lstat(dst, &existing) == 0) {
        if (host::unlink(dst) != 0) {
            error = errorText();
            VLOGE("Error: Could not delete existing destination file: %s, error = %s", dst,
                  error.c_str());
            return false;
        }
        VLOGD("Deleted existing destination file: %s", dst);
    }
    FILE* from = host::fopen(src, "rb");
    if (from == nullptr) {
        error = errorText();
        VLOGE("Error: Could not open source file: %s, error = %s", src, error.c_str());
        return false;
    }
    FILE* to = host::fopen(dst, "wb");
    if (to == nullptr) {
        error = errorText();
        VLOGE("Error: Could not open destination file: %s, error = %s", dst, error.c_str());
        fclose(from);
        return false;
    }
    errno = 0;
    if (!copyStream(from, to)) {
        error = "Error: Could not copy file content, with error :" + errorText();
        VLOGE("%s to dest path : %s", error.c_str(), dst);
        fclose(from);
        fclose(to);
        return false;
    }
    fclose(from);
    // A failed close can still lose buffered data, so it counts as a failed flush.
    bool flushed = fflush(to) == 0;
    if (!flushed)
        error = "Error: Failed to flush destination file, with error :" + errorText();
    if (fclose(to) != 0 && flushed) {
        flushed = false;
        error = "Error: Failed to flush destination file, with error :" + errorText();
    }
    if (!flushed) {
        VLOGE("%s: to dest path : %s", error.c_str(), dst);
        return false;
    }
    int fd = host::open(dst, O_RDONLY);
    if (fd < 0) {
        VLOGE("Error: Could not open destination file for fsync: %s, error = %s", dst,
              strerror(errno));
    } else {
        if (fsync(fd) != 0)
            VLOGE("Error: Could not fsync destination file: %s, error = %s", dst, strerror(errno));
        close(fd);
    }
    struct stat st;
    if (host::stat(src, &st) != 0) {
        VLOGE("Error: Could not get source file permissions: %s, error = %s", src, strerror(errno));
    } else {
        host::chmod(dst, st.st_mode & 07777);
    }
    return true;
}
