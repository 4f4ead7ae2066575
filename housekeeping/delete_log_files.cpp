#include "housekeeping/delete_log_files.h"

#include <string.h>

#include <string>

#include "host/files_at.h"
#include "housekeeping/dir_entries.h"
#include "housekeeping/folder_walk.h"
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

// The normal-mode deletion: logs, backups or both by type, the command's
// files kept at every level. In each folder, `sum` adds up the failed log
// removals and `last` holds the last backup removal's result; of the
// sub-folders only the one listed last counts.
class LogTreeRules : public vd::WalkRules {
  public:
    explicit LogTreeRules(int type)
        : type_(type), deleteBackups_((type & ~2) == 0), deleteLogs_(type != 2) {}

    void start(vd::WalkFolder& folder) override {
        VLOGD("deleteLogFilesUnsecure::Start::path = %s, deleteLogType== %d", folder.path().c_str(),
              type_);
    }

    vd::Visit visit(vd::WalkFolder& folder, const struct dirent& entry,
                    const std::string& path) override {
        const char* name = entry.d_name;
        // An entry whose path does not fit is never examined; it counts as a
        // failure wherever the walk would have acted on it.
        bool fits = vd::fitsEntryPath(path);
        if (fits)
            VLOGD("remove %s", path.c_str());
        if (fits ? vd::isFolderEntry(folder.fd(), entry.d_type, name, path.c_str())
                 : entry.d_type == DT_DIR) {
            return fits ? vd::Visit::Walk : vd::Visit::FailedFolder;
        }
        // A file in the making is kept or deleted as the file it becomes.
        std::string becomes;
        const char* judged = vd::judgedName(name, becomes);
        if (isKeptByCommand(judged))
            return vd::Visit::Done;
        if (isBackupName(judged)) {
            if (deleteBackups_)
                folder.last = fits ? host::removeAt(folder.fd(), name, path.c_str()) : -1;
        } else if (deleteLogs_) {
            folder.sum += fits ? host::removeAt(folder.fd(), name, path.c_str()) : -1;
        }
        return vd::Visit::Done;
    }

    int finish(vd::WalkFolder& folder, bool opened) override {
        // Also what removes a plain file found where the folder should be;
        // otherwise it succeeds only when nothing is left.
        folder.removeSelf();
        if (!opened)
            return -1;
        int status = folder.lastChildResult() == -1 ? -1 : folder.sum;
        return folder.last == -1 ? status - 1 : status;
    }

  private:
    const int type_;
    const bool deleteBackups_;
    const bool deleteLogs_;
};

}  // namespace

int deleteLogFilesUnsecure(const char* folder, int type) {
    LogTreeRules rules(type);
    return vd::walkFolderTree(folder, rules, vd::removalThreads());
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
