// Writing the configuration document to its files.
#include "config/config_files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "config/config_document.h"
#include "config/log_folder_check.h"
#include "config/secure_copy.h"
#include "host/files.h"
#include "host/safe_files.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "modules/config_value.h"
#include "service/work_profile.h"
#include "storage/card_scan.h"
#include "storage/directories.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"

namespace {

// Whether a saved file goes on into the secure folder, and where: asked of
// the service before any lock is taken.
struct SecureCopy {
    bool wanted = false;
    std::string destination;
};

SecureCopy secureCopyPlan(vd::ServiceAccess& access) {
    SecureCopy copy;
    copy.wanted =
            isTarvikSecureModeEnabled(access) && isPermissionGrantedToDeployConfig(access) != 0;
    if (copy.wanted)
        copy.destination = secureConfigFilePath(access);
    return copy;
}

// Writes `text` as the new content of `path`: beside the old document, then
// renamed over it, so a full disk or a failed write leaves the previous
// document whole. False when the file could not even be begun.
bool writeDocument(const char* path, const char* text) {
    host::FileReplacement file;
    if (!file.begin(path)) {
        int err = errno;
        VLOGE("Error opening file : %s errno : %i", path, err);
        // A link or special file at the path is a refusal rather than an I/O failure, so it gets a
        // second line that names the reason.
        if (err == ELOOP || err == EINVAL)
            VLOGE("saveFile::refusing %s: %s", path, host::fileErrorText(err));
        return false;
    }
    // The commit runs only after a successful write. A failure of either is logged but still
    // returns true, so saveFileLocked goes on to the secure copy, which then takes whatever
    // document stayed at the path.
    if (!file.write(text, strlen(text)) || !file.commit())
        VLOGE("saveFile::could not write %s, the previous document stays: %s", path,
              host::fileErrorText(errno));
    return true;
}

// `store` names the lock the caller holds.
void saveFileLocked([[maybe_unused]] ConfigStore& store, const char* path, const char* text,
                    const SecureCopy& copy) REQUIRES(store.fileMutex) {
    VLOGD("saveFile :BEGIN");
    if (!writeDocument(path, text))
        return;
    if (copy.wanted)
        copySecureConfigFile(path, copy.destination);
    VLOGD("saveFile :END");
}

// The document of the table, built under configMutex.
char* buildDocument(ConfigStore& store, const vd::LogFolderContext& context)
        REQUIRES(store.fileMutex) EXCLUDES(store.modules.configMutex) {
    vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
    return getConfigLocked(store, context);
}

}  // namespace

int checkAndCreateConfigFile(ConfigStore& store, const char* path) {
    VLOGD("checkAndCreateConfigFile:: filepath == %s", path);
    if (host::access(path, F_OK) == 0)
        return 1;
    if (ensureDirectoryExists(path)) {
        vd::LogFolderContext context = vd::readLogFolderContext(store.service);
        SecureCopy copy = secureCopyPlan(store.service);
        vd::LockGuard<vd::Mutex> files(store.fileMutex);
        char* text = buildDocument(store, context);
        if (text != nullptr) {
            saveFileLocked(store, path, text, copy);
            free(text);
        }
    } else {
        VLOGE("Failed to create config file path : %s, error :: %s ", path, strerror(errno));
    }
    return 1;
}

std::string getDefaultConfigFilePath(vd::ServiceAccess& access) {
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    return storage.root + vd::kNormalModeFolder + vd::kConfigFileName;
}

void saveFile(ConfigStore& store, const char* path, char* text) {
    SecureCopy copy = secureCopyPlan(store.service);
    vd::LockGuard<vd::Mutex> files(store.fileMutex);
    saveFileLocked(store, path, text, copy);
}

bool updateConfigFile(ConfigStore& store, const char* path) {
    VLOGD("updateConfigFile:: path == %s", path);
    std::string card;
    std::string cardCopy;
    if (isExternalSDCardPresentAndReturnPath(card))
        cardCopy = card + vd::kNormalModeFolder + vd::kConfigFileName;
    std::string mirror;
    if (!cardCopy.empty())
        mirror = strstr(path, "/sdcard/") != nullptr ? cardCopy : vd::kInternalConfigPath;
    vd::LogFolderContext context = vd::readLogFolderContext(store.service);
    SecureCopy pathCopy = secureCopyPlan(store.service);
    SecureCopy mirrorCopy;
    if (!mirror.empty())
        mirrorCopy = secureCopyPlan(store.service);

    vd::LockGuard<vd::Mutex> files(store.fileMutex);
    char* text = buildDocument(store, context);
    VLOGD("updateConfigFile::destination path :: %s", mirror.c_str());
    bool ok;
    if (ensureDirectoryExists(path)) {
        if (text != nullptr)
            saveFileLocked(store, path, text, pathCopy);
        VLOGD("Successfully saved config to source path: %s", path);
        ok = true;
    } else {
        VLOGE("Failed to create directory for source path: %s, error: %s", path, strerror(errno));
        ok = false;
    }
    if (!mirror.empty()) {
        if (ensureDirectoryExists(mirror)) {
            if (text != nullptr)
                saveFileLocked(store, mirror.c_str(), text, mirrorCopy);
            VLOGD("Successfully saved config to destination path: %s", mirror.c_str());
        } else {
            VLOGE("Failed to create directory for destination path: %s, error: %s", mirror.c_str(),
                  strerror(errno));
            ok = false;
        }
    }
    free(text);
    return ok;
}

void resetCurrentValuesLocked(ModuleTable& modules) {
    VLOGD("resetAndUpdateConfig:BEGIN");
    for (auto& pair : modules.records) {
        for (auto& entry : pair.config.configs)
            vd::storeValue(entry.currentValue, entry.defaultValue);
    }
}

void writeResetConfig(ConfigStore& store) {
    bool ok = updateConfigFile(store, getDefaultConfigFilePath(store.service).c_str());
    VLOGD("updateConfigDefault::isConfigUpdated == %d", ok ? 1 : 0);
    VLOGD("resetAndUpdateConfig:END");
}

void resetAndUpdateConfig(ConfigStore& store) {
    {
        vd::LockGuard<vd::Mutex> lock(store.modules.configMutex);
        resetCurrentValuesLocked(store.modules);
    }
    writeResetConfig(store);
}
