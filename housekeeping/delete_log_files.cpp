#include <string.h>

#include <string>

#include "daemon/vlog.h"
#include "host/files.h"
#include "housekeeping/dir_entries.h"
#include "housekeeping/log_deletion.h"
#include "storage/checks.h"
#include "storage/paths.h"

namespace {

bool isKeptByCommand(const char* name) {
    return strcmp(name, "ZqInfo.txt") == 0 || strcmp(name, vd::kConfigFileName) == 0;
}

// folder + "/Backup..." : the entry's name begins with "Backup".
bool isBackupName(const char* name) {
    return strncmp(name, "Backup", 6) == 0;
}

}  // namespace

int deleteLogFilesUnsecure(const char* folder, int type) {
    VLOGD("deleteLogFilesUnsecure::Start::path = %s, deleteLogType== %d", folder, type);
    DIR* dir = host::opendir(folder);
    if (dir == nullptr) {
        host::remove(folder);
        return -1;
    }
    const bool deleteBackups = (type & ~2) == 0;  // 0 or 2
    const bool deleteLogs = type != 2;
    int sum = 0;
    int lastBackup = 0;
    int lastSub = 0;
    vd::EntryPath path;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (vd::isDotEntry(name))
            continue;
        bool fits = vd::buildEntryPath(path, folder, name);
        if (fits)
            VLOGD("remove %s", path);
        // An entry that does not fit is never examined; it counts as a
        // failure wherever the walk would have acted on it.
        if (fits ? vd::isFolderEntry(entry->d_type, path) : entry->d_type == DT_DIR) {
            lastSub = fits ? deleteLogFilesUnsecure(path, type) : -1;
        } else if (isKeptByCommand(name)) {
            continue;
        } else if (isBackupName(name)) {
            if (deleteBackups)
                lastBackup = fits ? host::remove(path) : -1;
        } else if (deleteLogs) {
            sum += fits ? host::remove(path) : -1;
        }
    }
    closedir(dir);
    host::remove(folder);  // succeeds only when nothing is left
    int status = lastSub == -1 ? -1 : sum;
    return lastBackup == -1 ? status - 1 : status;
}

int deleteLogFilesSecure(const char* root, int type) {
    std::string secureFolder = std::string(root) + vd::kSecureModeFolder;
    std::string normalFolder = std::string(root) + vd::kNormalModeFolder;
    int logs = 0;
    if (vd::isFolder(secureFolder) && type != 2)
        logs = remove_all(secureFolder.c_str());
    int backups = 0;
    if (vd::isFolder(normalFolder) && (type & ~2) == 0)
        backups = deleteSecureBackup(normalFolder.c_str());
    return -(logs == -1 ? 1 : 0) - (backups == -1 ? 1 : 0);
}
