/*
 * Works out where the daemon keeps its files from system properties and the API level, and
 * searches a folder for its newest archive. storageRoot() and secureModeOn() read their properties
 * on each call, so daemonFolder(), which joins the two results, can change between calls.
 */
#include "control/service/device_state.h"

#include <dirent.h>
#include <string.h>
#include <sys/stat.h>

#include "host/files.h"
#include "host/properties.h"
#include "storage/paths.h"

namespace vdservice {

namespace {

std::string property(const char* name, const char* fallback) {
    char value[PROPERTY_VALUE_MAX];
    property_get(name, value, fallback);
    return value;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The length is checked first because size() - n would wrap around for a shorter text.
bool endsWith(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

}  // namespace

std::string storageRoot() {
    std::string root = property("persist.sys.vd.storage_path", "UNKNOWN");
    // The final slash is required because folder names are appended directly. "/storage/../data/"
    // starts correctly but fails on "/../", so the internal root is used instead.
    if ((startsWith(root, vd::kInternalRoot) || startsWith(root, vd::kStorageFolder)) &&
        endsWith(root, "/") && root.find("/../") == std::string::npos)
        return root;
    return vd::kInternalRoot;
}

bool storageRootRemembered() {
    return property("persist.sys.vd.storage_path", "UNKNOWN") != "UNKNOWN";
}

bool secureModeOn() {
    return property("persist.sys.vd.secure_mode", "UNKNOWN") == "true" ||
           property("persist.sys.vd.zq_cope_mode_prop", "false") == "true" ||
           android_get_device_api_level() >= 35;
}

std::string modeFolder(bool secure) {
    return secure ? vd::kSecureModeFolder : vd::kNormalModeFolder;
}

std::string daemonFolder() {
    return storageRoot() + modeFolder(secureModeOn());
}

std::string newestArchive(const std::string& deviceFolder, const std::string& prefix,
                          int64_t sinceSeconds) {
    DIR* dir = host::opendir(deviceFolder.c_str());
    if (dir == nullptr)
        return "";
    std::string best;
    int64_t bestTime = -1;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!startsWith(name, prefix.c_str()) || !endsWith(name, ".zip"))
            continue;
        // Joined without a separator, so `deviceFolder` must end in a slash.
        std::string path = deviceFolder + name;
        struct stat st;
        // lstat() doesn't follow links, so a symbolic link named like an archive is skipped.
        if (host::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        int64_t changed = static_cast<int64_t>(st.st_mtime);
        // One second of slack covers times cut to whole seconds: with sinceSeconds 100, a file
        // changed at 99 still counts. On equal times the entry read later wins.
        if (changed + 1 >= sinceSeconds && changed >= bestTime) {
            best = path;
            bestTime = changed;
        }
    }
    closedir(dir);
    return best;
}

}  // namespace vdservice
