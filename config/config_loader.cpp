// Loading a configuration file: merge, then repair what the file lacks.
#include "config/config_loader.h"

#include <exception>

#include "config/config_defaults.h"
#include "config/config_files.h"
#include "config/config_merge.h"
#include "config/config_send.h"
#include "logging/vlog.h"
#include "storage/file_read.h"

std::atomic<bool> snoopConfigChanged{false};
std::atomic<bool> configCorrected{false};
std::atomic<bool> oneTouchStartFlag{false};

namespace {

// A value that is no number where one is needed ends a merge with an
// exception; the caller treats it as a failed merge.
bool mergeFile(const char* path, bool& read, int& result) EXCLUDES(configFileMutex, configMutex) {
    char* text;
    {
        // The daemon's own writers hold this lock, so the read sees a whole
        // document of theirs.
        vd::LockGuard<vd::Mutex> files(configFileMutex);
        text = fileReader(path);
    }
    read = text != nullptr;
    if (text == nullptr)
        return false;
    bool merged = true;
    try {
        result = makeUpdateConfig(text);
    } catch (const std::exception& e) {
        VLOGE("Exception : %s", e.what());
        merged = false;
    }
    delete[] text;
    return merged;
}

// The load; `restart` tells whether modules may need a restart.
int load(const char* path, bool& restart) EXCLUDES(configFileMutex, configMutex) {
    VLOGD("loadConfigFile ::BEGIN::path == %s", path);
    VLOGD("trying to load config file: %s", path);
    checkAndCreateConfigFile(path);
    VLOGI_WHEN_DEBUGGING("config file found -  now loading");
    bool read = false;
    int result = -1;
    bool merged = mergeFile(path, read, result);
    if (merged && result == 1) {
        updateConfigDefault(true);
        sendConfig();
        restart = true;
    } else if (merged && result == 0) {
        restart = configCorrected.load();
    } else {
        VLOGE("config file load failed, load again");
        resetAndUpdateConfig();
        int ignored = 0;
        if (!mergeFile(path, read, ignored) && read) {
            // The rewritten file still does not merge (changed meanwhile, or
            // a default that is no number): stay with the defaults.
            resetAndUpdateConfig();
        }
        updateConfigDefault(true);
        sendConfig();
        result = 1;
        restart = true;
    }
    configCorrected.store(false);
    return result;
}

}  // namespace

ConfigLoad loadConfigFile(const char* path) {
    ConfigLoad outcome{0, false};
    outcome.result = load(path, outcome.restartNeeded);
    return outcome;
}
