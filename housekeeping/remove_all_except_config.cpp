#include "housekeeping/remove_all_except_config.h"

#include <string.h>
#include <sys/stat.h>

#include "host/files.h"
#include "housekeeping/dir_entries.h"
#include "logging/vlog.h"
#include "storage/paths.h"

int remove_all_except_config(const std::string& folder) {
    DIR* dir = host::opendir(folder.c_str());
    if (dir == nullptr) {
        VLOGE("Failed to open directory: %s", folder.c_str());
        return -1;
    }
    int failures = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (vd::isDotEntry(name) || strcmp(name, vd::kConfigFileName) == 0)
            continue;
        std::string path = folder + "/" + name;
        // The entry's own type: a link to a folder is removed, not followed.
        struct stat st;
        if (host::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            if (host::remove(path.c_str()) != 0) {
                VLOGE("Failed to remove file: %s ", path.c_str());
                ++failures;
            }
            continue;
        }
        // A sub-folder that cannot be opened is one failure, not minus one.
        int inner = remove_all_except_config(path);
        failures += inner < 0 ? 1 : inner;
        if (host::rmdir(path.c_str()) != 0) {
            VLOGE("Failed to remove directory: %s ", path.c_str());
            ++failures;
        }
    }
    closedir(dir);
    return failures;
}
