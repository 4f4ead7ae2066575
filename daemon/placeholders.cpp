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

#include "config/config_loader.h"
#include "daemon/command_handler.h"
#include "daemon/lifecycle.h"
#include "daemon/stop_flag.h"
#include "daemon/vlog.h"
#include "host/clock.h"
#include "host/files.h"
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

// Replaced by the run-state work (daemon/lifecycle.h).
void systemTimeCheker() {
    oneShot("systemTimeCheker");
}
// Replaced by the run-state work (daemon/lifecycle.h).
void syncServiceState() {
    oneShot("syncServiceState");
}
// Replaced by the run-state work (daemon/lifecycle.h): the logcat monitor.
void monitorEOF() {
    idleLoop("monitorEOF", 60);
}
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
// Replaced by the command dispatcher (daemon/command_handler.h): the service
// is unreachable, so it pauses one second per round.
void messageHandler() {
    idleLoop("messageHandler", 1);
}

// --- Run state and configuration ---------------------------------------------

// Replaced by the run-state work (daemon/lifecycle.h).
void start() {
    VLOGI("start(): placeholder, no module is started");
}
// Replaced by the run-state work (daemon/lifecycle.h): nothing is recorded.
int readWriteZqState(bool, bool) {
    return -1;
}
// Replaced by the configuration loading (config/).
int loadConfigFile(const char* path) {
    VLOGI("loadConfigFile: placeholder, %s is not read", path);
    return 0;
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

// Replaced by the secure-mode decision (storage/): normal mode.
bool isTarvikSecureModeEnabled() {
    return false;
}
