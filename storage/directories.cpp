/*
 * Creates chains of folders and answers questions about paths. ensureDirectoryExists() cuts the
 * file name off and calls mkdir_all() only when stat fails for the folder; mkdir_all() then works
 * from the top level down. The cause of a failure travels up in errno.
 */
#include "storage/directories.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "host/files.h"
#include "logging/vlog.h"
#include "storage/checks.h"
#include "storage/name_patterns.h"

namespace {
constexpr size_t kPathBuffer = 4096;

// mkdir that counts an existing entry as success.
bool makeOne(const char* path) {
    // An existing file passes here too; it shows up one level deeper, where mkdir fails with
    // ENOTDIR.
    return host::mkdir(path, 0777) == 0 || errno == EEXIST;
}
}  // namespace

int mkdir_all(const char* path) {
    errno = 0;
    size_t length = strlen(path);
    // The terminator needs a byte, so 4095 characters is the longest path accepted, and a longer
    // one is refused before any folder is made.
    if (length >= kPathBuffer) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char buffer[kPathBuffer];
    memcpy(buffer, path, length + 1);
    // The first character (normally the leading "/") is never a cut point.
    for (size_t i = 1; i < length; ++i) {
        if (buffer[i] != '/')
            continue;
        // Ends the string here for one mkdir: "/a/b/c" is made as "/a", then "/a/b", and as a
        // whole after the loop.
        buffer[i] = '\0';
        bool made = makeOne(buffer);
        buffer[i] = '/';
        if (!made)
            return -1;
    }
    return makeOne(buffer) ? 0 : -1;
}

bool ensureDirectoryExists(const std::string& filePath) {
    VLOGD("ensureDirectoryExists:: path: %s", filePath.c_str());
    size_t slash = filePath.rfind('/');
    if (slash == std::string::npos) {
        VLOGE("No directory in path: %s", filePath.c_str());
        return false;
    }
    // A path with a closing slash keeps its last folder: "/enterprise/tarvik/" gives
    // "/enterprise/tarvik".
    std::string dir = filePath.substr(0, slash);
    struct stat st;
    if (host::stat(dir.c_str(), &st) != 0) {
        if (mkdir_all(dir.c_str()) != 0 && errno != EEXIST) {
            VLOGE("Failed to create directory %s: %s", dir.c_str(), strerror(errno));
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        VLOGE("%s exists but is not a directory", dir.c_str());
        return false;
    }
    return true;
}

bool checkDirectoryExists(const char* path) {
    return vd::isGroupReadWritableFolder(path);
}

bool startsWithSdcardOrStorage(const std::string& path) {
    return vd::matchesPrefixAnySuffix(path, "/sdcard/", "") ||
           vd::matchesPrefixAnySuffix(path, "/storage/", "");
}
