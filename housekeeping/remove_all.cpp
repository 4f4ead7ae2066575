#include "housekeeping/remove_all.h"

#include <string.h>

#include <string>

#include "host/files_at.h"
#include "housekeeping/dir_entries.h"
#include "housekeeping/folder_walk.h"
#include "logging/vlog.h"

namespace {

// Everything goes; the results of all removals add up.
class RemoveAllRules : public vd::WalkRules {
  public:
    vd::Visit visit(vd::WalkFolder& folder, const struct dirent& entry,
                    const std::string& path) override {
        if (!vd::fitsEntryPath(path)) {
            folder.sum += -1;
            return vd::Visit::Done;
        }
        VLOGD("remove %s", path.c_str());
        if (vd::isFolderEntry(folder.fd(), entry.d_type, entry.d_name, path.c_str()))
            return vd::Visit::Walk;
        folder.sum += host::removeAt(folder.fd(), entry.d_name, path.c_str());
        return vd::Visit::Done;
    }

    int finish(vd::WalkFolder& folder, bool opened) override {
        // The result of removing the folder itself is not added: two failed files give -2,
        // although the folder also stays.
        int result = opened ? folder.sum + folder.childSum() : -1;
        // In both cases; succeeds only when nothing is left.
        folder.removeSelf();
        return result;
    }
};

}  // namespace

int remove_all(const char* folder) {
    RemoveAllRules rules;
    return vd::walkFolderTree(folder, rules, vd::removalThreads());
}

int deleteSecureBackup(const char* folder) {
    VLOGD("deleteSecureBackup::Start::path = %s", folder);
    DIR* dir = vd::openStartFolder(folder);
    if (dir == nullptr)
        return -1;
    int result = 0;
    std::string path = std::string(folder) + "/";
    const size_t prefix = path.size();
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (vd::isDotEntry(name))
            continue;
        // An archive in the making goes as the archive it becomes.
        std::string becomes;
        bool isArchive = strncmp(vd::judgedName(name, becomes), "SecureBackup", 12) == 0;
        path.resize(prefix);
        path += name;
        if (!vd::fitsEntryPath(path)) {
            if (isArchive)
                result += -1;
            continue;
        }
        VLOGD("deleteSecureBackup::remove = %s", path.c_str());
        if (isArchive)
            result += host::removeAt(dirfd(dir), name, path.c_str());
    }
    closedir(dir);
    VLOGD("deleteSecureBackup::End");
    return result;
}
