#include "housekeeping/dir_entries.h"

#include <errno.h>
#include <sys/stat.h>

#include "host/files_at.h"
#include "host/safe_files.h"
#include "logging/vlog.h"

namespace vd {

bool isDotEntry(const char* name) {
    // Stops at the first mismatch, so a short name is not read past its terminator.
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool isFolderEntry(int dirFd, unsigned char listedType, const char* name, const char* path) {
    if (listedType != DT_UNKNOWN)
        return listedType == DT_DIR;
    struct stat st;
    // A failed lstat counts as "not a folder".
    return host::lstatAt(dirFd, name, &st, path) == 0 && S_ISDIR(st.st_mode);
}

const char* judgedName(const char* name, std::string& storage) {
    if (!host::isTemporaryName(name, &storage) || storage.empty())
        return name;
    return storage.c_str();
}

DIR* openStartFolder(const char* path) {
    DIR* dir = host::openFolder(path);
    int err = errno;
    if (dir == nullptr && err == ELOOP)
        VLOGE("Symbolic link not followed: %s", path);
    errno = err;  // the log may have changed it
    return dir;
}

}  // namespace vd
