#include "housekeeping/delete_log_files.h"

#include <string.h>

#include <atomic>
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
// files kept at every level. Every failed log removal in the tree counts -1,
// and a failed backup removal anywhere one -1 more; a sub-folder that cannot
// be walked counts as a failed removal of what the type deletes. Folders
// are listed on several threads at once, so the counts are shared.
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
            if (fits)
                return vd::Visit::Walk;
            unwalkedFolder();
            return vd::Visit::FailedFolder;
        }
        // A file in the making is kept or deleted as the file it becomes.
        std::string becomes;
        const char* judged = vd::judgedName(name, becomes);
        if (isKeptByCommand(judged))
            return vd::Visit::Done;
        if (isBackupName(judged)) {
            if (deleteBackups_ && (!fits || host::removeAt(folder.fd(), name, path.c_str()) != 0))
                backupFailed_ = true;
        } else if (deleteLogs_) {
            if (!fits || host::removeAt(folder.fd(), name, path.c_str()) != 0)
                ++logFailures_;
        }
        return vd::Visit::Done;
    }

    int finish(vd::WalkFolder& folder, bool opened) override {
        // Also what removes a plain file found where the folder should be;
        // otherwise it succeeds only when nothing is left.
        folder.removeSelf();
        if (!opened) {
            if (folder.isStart())
                return -1;
            unwalkedFolder();
        }
        return 0;
    }

    // The walk's status once it is over: 0 when nothing failed.
    int status() const { return -logFailures_.load() - (backupFailed_.load() ? 1 : 0); }

  private:
    void unwalkedFolder() {
        if (deleteLogs_)
            ++logFailures_;
        else
            backupFailed_ = true;
    }

    const int type_;
    const bool deleteBackups_;
    const bool deleteLogs_;
    std::atomic<int> logFailures_{0};
    std::atomic<bool> backupFailed_{false};
};

}  // namespace

int deleteLogFilesUnsecure(const char* folder, int type) {
    LogTreeRules rules(type);
    if (vd::walkFolderTree(folder, rules, vd::removalThreads()) == -1)
        return -1;  // the folder itself could not be opened
    return rules.status();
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
    // Every failed removal counts, wherever it was: -1 for the logs, -1 for
    // the archives.
    return -(logs < 0 ? 1 : 0) - (backups < 0 ? 1 : 0);
}
