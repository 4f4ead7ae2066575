#include "housekeeping/unsecure_log_data.h"

#include <string.h>
#include <sys/stat.h>

#include <string>

#include "host/files.h"
#include "housekeeping/dir_entries.h"
#include "logging/vlog.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"

namespace {
bool isKeptOnModeSwitch(const char* name) {
    return strcmp(name, vd::kConfigFileName) == 0 || strcmp(name, "ZqInfo.txt") == 0 ||
           isSecureBackupFilePresent(name);
}
}  // namespace

int deleteUnsecureLogData(const char* folder) {
    VLOGD("deleteUnsecureLogData::Start::path = %s", folder);
    DIR* dir = host::opendir(folder);
    if (dir == nullptr) {
        VLOGD("deleteUnsecureLogData::End");
        return -1;
    }
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (vd::isDotEntry(name) || isKeptOnModeSwitch(name))
            continue;
        std::string path = std::string(folder) + "/" + name;
        VLOGD("deleteUnsecureLogData::fullPath:: = %s", path.c_str());
        // The entry's own type: a link to a folder is removed, not followed.
        struct stat st;
        if (host::lstat(path.c_str(), &st) != 0)
            continue;
        if (!S_ISDIR(st.st_mode)) {
            if (host::remove(path.c_str()) != 0) {
                VLOGE("deleteUnsecureLogData::Failed to delete file");
                closedir(dir);
                return -1;
            }
            continue;
        }
        if (deleteUnsecureLogData(path.c_str()) == -1) {
            VLOGE("deleteUnsecureLogData::Failed to delete directory");
            closedir(dir);
            return -1;
        }
        if (host::rmdir(path.c_str()) != 0) {
            VLOGE("deleteUnsecureLogData::Failed to remove directory");
            closedir(dir);
            return -1;
        }
    }
    closedir(dir);
    VLOGD("deleteUnsecureLogData::End");
    return 0;
}
