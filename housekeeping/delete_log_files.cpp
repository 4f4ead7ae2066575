#include "housekeeping/delete_log_files.h"

#include <string.h>

#include <string>
#include <vector>

#include "host/files.h"
#include "housekeeping/dir_entries.h"
#include "housekeeping/parallel_for.h"
#include "housekeeping/remove_all.h"
#include "logging/vlog.h"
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

namespace {

// Sub-folders of the folder handed in are cleaned on a few threads: deleting
// is bound by the file system, which takes independent folders in parallel.
constexpr unsigned kDeletionThreads = 4;

int deleteLogTree(const char* folder, int type, bool spreadSubFolders) {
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
    // Sub-folders left for later, in listing order; an empty path is one
    // whose name did not fit.
    std::vector<std::string> subFolders;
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
            if (spreadSubFolders)
                subFolders.emplace_back(fits ? path : "");
            else
                lastSub = fits ? deleteLogTree(path, type, false) : -1;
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
    if (!subFolders.empty()) {
        // Only the last sub-folder in listing order counts, as in a walk
        // that visits them one by one.
        std::vector<int> results(subFolders.size(), -1);
        vd::parallelFor(subFolders.size(), kDeletionThreads, [&](size_t i) {
            if (!subFolders[i].empty())
                results[i] = deleteLogTree(subFolders[i].c_str(), type, false);
        });
        lastSub = results.back();
    }
    host::remove(folder);  // succeeds only when nothing is left
    int status = lastSub == -1 ? -1 : sum;
    return lastBackup == -1 ? status - 1 : status;
}

}  // namespace

int deleteLogFilesUnsecure(const char* folder, int type) {
    return deleteLogTree(folder, type, true);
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
