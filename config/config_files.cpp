// Writing the configuration document to its files.
//
// Every writer holds configMutex, so two threads never write the same file
// at once and a file always holds one whole document.
#include "config/config_files.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "config/config_exchange.h"
#include "config/config_lock.h"
#include "daemon/vlog.h"
#include "host/files.h"
#include "modules/config_value.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_location.h"
#include "watchers/work_profile.h"

int checkAndCreateConfigFile(const char* path) {
    VLOGD("checkAndCreateConfigFile:: filepath == %s", path);
    vd::ConfigLock lock(configMutex);
    if (host::access(path, F_OK) == 0)
        return 1;
    if (ensureDirectoryExists(path)) {
        char* text = getConfig();
        if (text != nullptr) {
            saveFile(path, text);
            free(text);
        }
    } else {
        VLOGE("Failed to create config file path : %s, error :: %s ", path, strerror(errno));
    }
    return 1;
}

std::string getDefaultConfigFilePath() {
    return getDefaultDirectory() + vd::kNormalModeFolder + vd::kConfigFileName;
}

void saveFile(const char* path, char* text) {
    VLOGD("saveFile :BEGIN");
    vd::ConfigLock lock(configMutex);
    FILE* file = host::fopen(path, "wb");
    if (file == nullptr) {
        VLOGE("Error opening file : %s errno : %i", path, errno);
        return;
    }
    size_t length = strlen(text);
    size_t written = fwrite(text, 1, length, file);
    if (fclose(file) != 0 || written != length)
        VLOGE("saveFile::incomplete write of %s: %s", path, strerror(errno));
    if (isTarvikSecureModeEnabled() && isPermissionGrantedToDeployConfig() != 0)
        copyConfigFileToSecurePath(path);
    VLOGD("saveFile :END");
}

bool updateConfigFile(const char* path) {
    VLOGD("updateConfigFile:: path == %s", path);
    vd::ConfigLock lock(configMutex);
    std::string card;
    std::string cardCopy;
    if (isExternalSDCardPresentAndReturnPath(card))
        cardCopy = card + vd::kNormalModeFolder + vd::kConfigFileName;
    char* text = getConfig();
    std::string mirror;
    if (!cardCopy.empty())
        mirror = strstr(path, "/sdcard/") != nullptr ? cardCopy : vd::kInternalConfigPath;
    VLOGD("updateConfigFile::destination path :: %s", mirror.c_str());
    bool ok;
    if (ensureDirectoryExists(path)) {
        if (text != nullptr)
            saveFile(path, text);
        VLOGD("Successfully saved config to source path: %s", path);
        ok = true;
    } else {
        VLOGE("Failed to create directory for source path: %s, error: %s", path, strerror(errno));
        ok = false;
    }
    if (!mirror.empty()) {
        if (ensureDirectoryExists(mirror)) {
            if (text != nullptr)
                saveFile(mirror.c_str(), text);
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

void resetAndUpdateConfig() {
    VLOGD("resetAndUpdateConfig:BEGIN");
    vd::ConfigLock lock(configMutex);
    for (auto& pair : moduleTable) {
        for (auto& entry : pair.config.configs)
            vd::storeValue(entry.currentValue, entry.defaultValue);
    }
    bool ok = updateConfigFile(getDefaultConfigFilePath().c_str());
    VLOGD("updateConfigDefault::isConfigUpdated == %d", ok ? 1 : 0);
    VLOGD("resetAndUpdateConfig:END");
}
