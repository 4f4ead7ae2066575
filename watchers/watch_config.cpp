// The one-shot refresh of the internal configuration file, and the re-read
// of a configuration file under the deployment permission.
#include "watchers/watch_config.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/config_defaults.h"
#include "config/config_document.h"
#include "config/config_files.h"
#include "config/config_loader.h"
#include "config/config_set.h"
#include "host/clock.h"
#include "host/files.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "modules/module_restart.h"
#include "service/work_profile.h"
#include "storage/directories.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"

namespace {

// The longest log folder path the refresh composes.
constexpr size_t kMaxFolderLength = 127;

// Makes sure the mode folder of the storage root exists.
void makeLogFolder(vd::ServiceAccess& access, const std::string& root) {
    bool internal = root == vd::kInternalRoot;
    std::string folder;
    if (!internal)
        folder = root + vd::kNormalModeFolder;
    else if (isTarvikSecureModeEnabled(access))
        folder = std::string(vd::kInternalRoot) + vd::kSecureModeFolder;
    else
        folder = std::string(vd::kInternalRoot) + vd::kNormalModeFolder;
    // A cut-off path would name some other folder: leave it alone instead.
    if (folder.size() > kMaxFolderLength) {
        VLOGE("watchConfig::log folder path too long: %s", folder.c_str());
        return;
    }
    if (internal)
        mkdir_all(folder.c_str());
    else
        host::mkdir(folder.c_str(), 0777);
}

// Any failure of stat counts as absent, not just a missing file.
bool configFilePresent() {
    struct stat st;
    return host::stat(vd::kInternalConfigPath, &st) == 0;
}

}  // namespace

void watchConfig(ConfigStore& store) {
    VLOGD("watchConfig :BEGIN");
    StorageRoot storage = resolveStorageRoot(store.service);
    removeOtherModeLogs(store.service, storage);
    const std::string& root = storage.root;
    VLOGD("path: %s, external: %d, prevConfigPresent: %d", root.c_str(), -1, 0);
    makeLogFolder(store.service, root);

    if (!configFilePresent()) {
        // Another writer may be replacing the file right now.
        host::sleepMillis(100);
        if (configFilePresent())
            return;
        int fd = host::open(vd::kInternalConfigPath, O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
            return;
        }
        VLOGD("config - file not present");
        char* text = getConfig(store);
        if (text != nullptr) {
            bool restart = setConfig(store, text);
            free(text);
            if (restart)
                restartModulesWhileRunning(store.modules);
        }
        return;
    }

    VLOGD("config - file replaced/added");
    bool permitted = true;
    if (isTarvikSecureModeEnabled(store.service)) {
        std::string workProfile = getCopeModeWorkProfilePath(store.service);
        if (!ensureDirectoryExists(workProfile)) {
            VLOGE("secure mode dir does not exists, recreate");
            mkdir_all(workProfile.c_str());
        }
        mkdir_all(workProfile.c_str());
        permitted = isPermissionGrantedToDeployConfig(store.service) != 0;
    }
    if (permitted) {
        LoadOptions options;
        options.correctedBefore = updateConfigDefault(store, false);
        if (loadConfigFile(store, vd::kInternalConfigPath, options).restartNeeded)
            restartModulesWhileRunning(store.modules);
        updateValidUserStatus(store.service, validUserFlag);
    }
    VLOGD("watchConfig :END");
}

void refreshConfigFile(ConfigStore& store, bool permissionCheck, std::string path) {
    VLOGD("refreshConfigFile::configPath = %s", path.c_str());
    ensureDirectoryExists(path);
    if (permissionCheck && isPermissionGrantedToDeployConfig(store.service) == 0) {
        bool saved = updateConfigFile(store, path.c_str());
        VLOGD("updateConfigDefault::isConfigUpdated == %d", saved ? 1 : 0);
    } else if (loadConfigFile(store, path.c_str()).restartNeeded) {
        restartModulesWhileRunning(store.modules);
    }
}
