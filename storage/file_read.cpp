#include "storage/file_read.h"

#include <errno.h>
#include <inttypes.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "host/safe_files.h"
#include "logging/vlog.h"

char* fileReader(const char* path, size_t& size) {
    size = 0;
    struct stat st;
    int fd = host::openRegularFile(path, &st);
    if (fd < 0) {
        if (errno == ELOOP || errno == EINVAL || errno == EISDIR)
            VLOGE("fileReader::refusing %s: %s", path, host::fileErrorText(errno));
        return nullptr;
    }
    if (st.st_size > static_cast<off_t>(vd::kMaxFileReaderBytes)) {
        VLOGE("fileReader::%s holds %" PRIdMAX
              " bytes, more than the %zu of any document; not read",
              path, static_cast<intmax_t>(st.st_size), vd::kMaxFileReaderBytes);
        close(fd);
        return nullptr;
    }
    size_t length = static_cast<size_t>(st.st_size);
    char* content = new (std::nothrow) char[length + 1];
    if (content == nullptr) {
        VLOGE("fileReader::no memory for the %zu bytes of %s", length, path);
        close(fd);
        return nullptr;
    }
    // Terminate after what was really read: the file may have shrunk.
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(fd, content + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    content[got] = '\0';
    close(fd);
    size = got;
    return content;
}

char* fileReader(const char* path) {
    size_t size;
    return fileReader(path, size);
}

bool isFileExists(const std::string& path) {
    int fd = host::openRegularFile(path.c_str());
    if (fd >= 0) {
        close(fd);
        return true;
    }
    // A link or special file is there, though no reader or copy takes it:
    // it counts as present, so the caller's own open refuses it aloud.
    return errno == ELOOP || errno == EINVAL;
}
