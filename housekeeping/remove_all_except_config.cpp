#include "housekeeping/remove_all_except_config.h"

#include <string.h>
#include <sys/stat.h>

#include <string>

#include "host/files_at.h"
#include "housekeeping/dir_entries.h"
#include "housekeeping/folder_walk.h"
#include "logging/vlog.h"
#include "storage/paths.h"

namespace {

// The work-profile clean-up: everything but "config.json" at every level;
// the result counts the failures.
class ExceptConfigRules : public vd::WalkRules {
  public:
    vd::Visit visit(vd::WalkFolder& folder, const struct dirent& entry,
                    const std::string& path) override {
        const char* name = entry.d_name;
        std::string becomes;  // a configuration in the making stays too
        if (strcmp(vd::judgedName(name, becomes), vd::kConfigFileName) == 0)
            return vd::Visit::Done;
        // The entry's own type: a link to a folder is removed, not followed.
        struct stat st;
        if (host::lstatAt(folder.fd(), name, &st, path.c_str()) == 0 && S_ISDIR(st.st_mode))
            return vd::Visit::Walk;
        if (host::removeAt(folder.fd(), name, path.c_str()) != 0) {
            VLOGE("Failed to remove file: %s ", path.c_str());
            ++folder.sum;
        }
        return vd::Visit::Done;
    }

    int finish(vd::WalkFolder& folder, bool opened) override {
        int failures = folder.sum + folder.childSum();
        if (!opened) {
            VLOGE("Failed to open directory: %s", folder.path().c_str());
            failures = -1;
        }
        if (folder.isStart())
            return failures;
        // A sub-folder that cannot be opened is one failure, not minus one.
        failures = failures < 0 ? 1 : failures;
        if (folder.rmdirSelf() != 0) {
            VLOGE("Failed to remove directory: %s ", folder.path().c_str());
            ++failures;
        }
        return failures;
    }
};

}  // namespace

int remove_all_except_config(const std::string& folder) {
    ExceptConfigRules rules;
    return vd::walkFolderTree(folder.c_str(), rules, vd::removalThreads());
}
