// Stand-ins for operations other folders are building. Each one is marked
// with what replaces it and is deleted when that lands. They do the least
// that keeps the daemon honest: thread bodies log their start and then
// return or pause in their real rhythm until the stop flag is set.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "config/config_defaults.h"
#include "config/config_exchange.h"
#include "config/config_loader.h"
#include "daemon/stop_flag.h"
#include "daemon/vlog.h"
#include "host/clock.h"
#include "host/files.h"
#include "housekeeping/delete_zq_logs.h"
#include "modules/onetouch.h"
#include "storage/secure_mode.h"
#include "storage/storage_location.h"
#include "storage/system_helpers.h"
#include "watchers/internal_config_watcher.h"
#include "watchers/sdcard_config_watcher.h"
#include "watchers/work_profile_deploy.h"

void generateBugreport();
void generateBackup();

namespace {
// An endless worker: pauses `seconds` per round until the stop flag is set.
void idleLoop(const char* name, int seconds) {
    VLOGI("%s: placeholder thread started", name);
    while (stopFlag.load() == 0)
        host::sleepSeconds(seconds);
}
void oneShot(const char* name) {
    VLOGI("%s: placeholder thread started", name);
}
}  // namespace

// --- Thread bodies ---------------------------------------------------------

// Replaced by the internal configuration watcher (watchers/).
void watchConfig() {
    oneShot("watchConfig");
}
// Replaced by the internal configuration watcher (watchers/).
void watchConfigFileChange() {
    idleLoop("watchConfigFileChange", 5);
}
// Replaced by the bug-report capture (archive/).
void generateBugreport() {
    idleLoop("generateBugreport", 30);
}
// Replaced by the backup archive (archive/).
void generateBackup() {
    idleLoop("generateBackup", 30);
}
// Replaced by the work-profile deployment (watchers/).
void deployConfigCopeMode() {
    idleLoop("deployConfigCopeMode", 60);
}
// Replaced by the card watcher (watchers/).
void externalSdcardConfigWatcher() {
    idleLoop("externalSdcardConfigWatcher", 5);
}

// --- Run state and configuration ---------------------------------------------

// Replaced by the configuration loading (config/).
int loadConfigFile(const char* path) {
    VLOGI("loadConfigFile: placeholder, %s is not read", path);
    return 0;
}
// Replaced by the configuration loading (config/).
std::atomic<bool> oneTouchStartFlag{false};
// Replaced by the configuration defaults (config/).
void updateConfigDefault(bool changed) {
    VLOGI("updateConfigDefault: placeholder, %d", changed ? 1 : 0);
}
// Replaced by the configuration defaults (config/).
void resetToDefault() {
    VLOGI("resetToDefault: placeholder, nothing is reset");
}
// Replaced by the configuration exchange (config/).
void sendConfig() {
    VLOGI("sendConfig: placeholder, nothing is sent");
}
// Replaced by the configuration exchange (config/).
void setConfig(char* text) {
    VLOGI("setConfig: placeholder, %zu bytes not applied", strlen(text));
}

// --- OneTouch mode -------------------------------------------------------------

// Replaced by OneTouch mode (modules/onetouch.cpp, with the configuration).
bool isZqOneTouchModeEnabled() {
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.sys.vd.one_touch", value, "UNKNOWN");
    return strcmp(value, "true") == 0;
}
// Replaced by OneTouch mode: nothing is copied.
std::string copyOneTouchConfigFilePath() {
    VLOGI("copyOneTouchConfigFilePath: placeholder, nothing is copied");
    return "";
}
// Replaced by OneTouch mode.
std::string trim(const std::string& text) {
    const char* blanks = " \t\n";
    size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// --- Storage and system helpers ----------------------------------------------

// Replaced by the storage location resolution (storage/): internal storage.
std::string getDefaultDirectory() {
    return "/sdcard/";
}

// Replaced by storage/: creates every folder of the chain.
int mkdir_all(const char* path) {
    errno = 0;
    std::string text(path);
    if (text.size() >= 4096) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (size_t i = 1; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/')
            continue;
        std::string folder = text.substr(0, i);
        if (host::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return -1;
    }
    errno = 0;
    return 0;
}

// Replaced by storage/.
bool checkDirectoryExists(const char* path) {
    struct stat st;
    return host::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 060) == 060;
}

// Replaced by storage/: the number the command prints, 0 when it prints none.
int ExecuteCommand(const char* command) {
    FILE* pipe = host::popen(command, "r");
    if (pipe == nullptr)
        return -1;
    std::string output;
    char buffer[128];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        output += buffer;
    host::pclose(pipe);
    return static_cast<int>(strtol(output.c_str(), nullptr, 10));
}

// Replaced by storage/.
int getprop(char* value, const char* key, const char* defaultValue) {
    return property_get(key, value, defaultValue);
}

// Replaced by storage/.
int setprop(const char* key, const char* value) {
    return property_set(key, value);
}

// Replaced by storage/: the folder that holds `filePath`.
bool ensureDirectoryExists(const std::string& filePath) {
    size_t slash = filePath.rfind('/');
    if (slash == std::string::npos)
        return false;
    std::string dir = filePath.substr(0, slash);
    struct stat st;
    if (host::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    return mkdir_all(dir.c_str()) == 0;
}

// Replaced by storage/.
bool isFileExists(const std::string& path) {
    FILE* file = host::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    fclose(file);
    return true;
}

// Replaced by storage/.
bool copyFile(const std::string& source, const std::string& destination, std::string& error) {
    FILE* from = host::fopen(source.c_str(), "rb");
    if (from == nullptr) {
        error = strerror(errno);
        return false;
    }
    FILE* to = host::fopen(destination.c_str(), "wb");
    if (to == nullptr) {
        error = strerror(errno);
        fclose(from);
        return false;
    }
    char buffer[4096];
    size_t got;
    bool copied = true;
    while ((got = fread(buffer, 1, sizeof(buffer), from)) > 0)
        copied = copied && fwrite(buffer, 1, got, to) == got;
    copied = !ferror(from) && copied;
    fclose(from);
    copied = fclose(to) == 0 && copied;
    if (!copied)
        error = strerror(errno);
    return copied;
}

// Replaced by the delete-logs command (housekeeping/).
void deleteZqLogs() {
    VLOGI("deleteZqLogs: placeholder, nothing is deleted");
}

// Replaced by the secure-mode decision (storage/): normal mode.
bool isTarvikSecureModeEnabled() {
    return false;
}
