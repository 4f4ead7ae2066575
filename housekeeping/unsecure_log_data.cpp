#include "housekeeping/unsecure_log_data.h"

#include <string.h>
#include <sys/stat.h>

#include <string>

#include "host/files_at.h"
#include "housekeeping/dir_entries.h"
#include "logging/vlog.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"

namespace {

// A file in the making is kept when the file it becomes would be.
bool isKeptOnModeSwitch(const char* entryName) {
    std::string becomes;
    const char* name = vd::judgedName(entryName, becomes);
    return strcmp(name, vd::kConfigFileName) == 0 || strcmp(name, "ZqInfo.txt") == 0 ||
           isSecureBackupFilePresent(name);
}

// Cleans the open folder `dir` (at `folder`); stops at the first failure.
// Sub-folders are opened relative to it, never through a link.
int cleanFolder(DIR* dir, const std::string& folder) {
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (vd::isDotEntry(name) || isKeptOnModeSwitch(name))
            continue;
        // A trailing slash on the start folder is doubled: "/sdcard/Tarvik/" and "a.txt" give
        // "/sdcard/Tarvik//a.txt".
        std::string path = folder + "/" + name;
        VLOGD("deleteUnsecureLogData::fullPath:: = %s", path.c_str());
        // The entry's own type: a link to a folder is removed, not followed.
        struct stat st;
        // An entry that cannot be examined, such as one that has just vanished, is skipped and not
        // counted as a failure.
        if (host::lstatAt(dirfd(dir), name, &st, path.c_str()) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            if (host::removeAt(dirfd(dir), name, path.c_str()) != 0) {
                VLOGE("deleteUnsecureLogData::Failed to delete file");
                return -1;
            }
            continue;
        }
        VLOGD("deleteUnsecureLogData::Start::path = %s", path.c_str());
        DIR* sub = host::openFolderAt(dirfd(dir), name, path.c_str());
        int inner = -1;
        if (sub != nullptr) {
            inner = cleanFolder(sub, path);
            // Closed before the result is looked at, so the error return below leaks no open
            // folder.
            closedir(sub);
        }
        VLOGD("deleteUnsecureLogData::End");
        if (inner == -1) {
            VLOGE("deleteUnsecureLogData::Failed to delete directory");
            return -1;
        }
        if (host::rmdirAt(dirfd(dir), name, path.c_str()) != 0) {
            VLOGE("deleteUnsecureLogData::Failed to remove directory");
            return -1;
        }
    }
    return 0;
}

}  // namespace

int deleteUnsecureLogData(const char* folder) {
    VLOGD("deleteUnsecureLogData::Start::path = %s", folder);
    DIR* dir = vd::openStartFolder(folder);
    int result = -1;
    if (dir != nullptr) {
        result = cleanFolder(dir, folder);
        closedir(dir);
    }
    VLOGD("deleteUnsecureLogData::End");
    return result;
}
