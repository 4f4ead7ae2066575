#include "housekeeping/unfinished_files.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <algorithm>

#include "base/decimal_number.h"
#include "host/files.h"
#include "host/files_at.h"
#include "host/safe_files.h"
#include "housekeeping/dir_entries.h"
#include "logging/vlog.h"
#include "storage/name_patterns.h"
#include "storage/paths.h"

namespace {

constexpr const char kWlanFolder[] = "brelix/";
constexpr const char kWorkProfileUsers[] = "/mnt/user/";

// The names of the folders listed in `folder`, by their own type.
std::vector<std::string> foldersIn(const char* folder) {
    std::vector<std::string> names;
    DIR* dir = host::openFolder(folder);
    if (dir == nullptr)
        return names;
    std::string path;
    while (struct dirent* entry = readdir(dir)) {
        if (vd::isDotEntry(entry->d_name))
            continue;
        path = std::string(folder) + entry->d_name;
        if (vd::isFolderEntry(dirfd(dir), entry->d_type, entry->d_name, path.c_str()))
            names.push_back(entry->d_name);
    }
    closedir(dir);
    return names;
}

// Opens `folder` (a device path ending in "/"): its storage root as the
// platform links it, every component below without following a link.
DIR* openWithoutLinks(const std::string& folder) {
    size_t trusted = host::trustedPrefixLength(folder.c_str());
    DIR* dir = host::opendir(folder.substr(0, trusted).c_str());
    size_t at = trusted;
    while (dir != nullptr && at < folder.size()) {
        size_t end = folder.find('/', at);
        if (end == std::string::npos)
            end = folder.size();
        std::string name = folder.substr(at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        DIR* next = host::openFolderAt(dirfd(dir), name.c_str(), folder.substr(0, end).c_str());
        int err = errno;
        closedir(dir);
        errno = err;
        dir = next;
    }
    return dir;
}

int removeIn(const std::string& folder) {
    DIR* dir = openWithoutLinks(folder);
    if (dir == nullptr) {
        if (errno == ELOOP)
            VLOGE("Symbolic link not followed: %s", folder.c_str());
        return 0;
    }
    int failures = 0;
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        if (host::isTemporaryName(entry->d_name))
            names.push_back(entry->d_name);
    }
    for (const std::string& name : names) {
        std::string path = folder + name;
        if (host::removeAt(dirfd(dir), name.c_str(), path.c_str()) == 0) {
            VLOGI("Removed an unfinished file left by an earlier run: %s", path.c_str());
        } else {
            VLOGE("Could not remove an unfinished file left by an earlier run: %s: %s",
                  path.c_str(), host::fileErrorText(errno));
            ++failures;
        }
    }
    closedir(dir);
    return failures;
}

void addRoot(std::vector<std::string>& roots, const std::string& root) {
    if (!root.empty() && root.back() == '/' &&
        std::find(roots.begin(), roots.end(), root) == roots.end())
        roots.push_back(root);
}

}  // namespace

std::vector<std::string> foldersWrittenWhole(const std::string& root) {
    std::vector<std::string> roots;
    addRoot(roots, vd::kInternalRoot);
    addRoot(roots, root);
    for (const std::string& name : foldersIn(vd::kStorageFolder)) {
        if (vd::isVolumeName(name))
            addRoot(roots, vd::kStorageFolder + name + "/");
    }
    std::vector<std::string> folders;
    for (const std::string& r : roots) {
        for (const std::string& mode :
             {std::string(vd::kNormalModeFolder), std::string(vd::kSecureModeFolder)}) {
            folders.push_back(r + mode);
            folders.push_back(r + mode + kWlanFolder);
        }
    }
    // A work profile's folder gets the backup's copy.
    for (const std::string& user : foldersIn(kWorkProfileUsers)) {
        if (vd::isDecimalNumber(user))
            folders.push_back(kWorkProfileUsers + user + "/emulated/" + user + "/" +
                              vd::kNormalModeFolder);
    }
    return folders;
}

int removeUnfinishedFiles(const std::vector<std::string>& folders) {
    int failures = 0;
    for (const std::string& folder : folders)
        failures += removeIn(folder);
    return failures;
}
