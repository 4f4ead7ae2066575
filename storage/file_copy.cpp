#include "storage/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"
#include "logging/vlog.h"
#include "storage/replace_file.h"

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
    char reason[512];
    vd::FixedText text(reason, sizeof(reason));
    bool copied = vd::replaceFile(vd::kDevicePathCalls, source.c_str(), destination.c_str(),
                                  source.c_str(), destination.c_str(), text);
    if (!copied)
        error = text.c_str();
    return copied;
}
