// Loading a configuration file: merge, then repair what the file lacks.
#include "config/config_loader.h"

#include <errno.h>
#include <sys/stat.h>

#include <exception>
#include <memory>
#include <string>

#include "config/config_defaults.h"
#include "config/config_files.h"
#include "config/config_merge.h"
#include "config/config_send.h"
#include "host/safe_files.h"
#include "logging/vlog.h"
#include "storage/file_read.h"

namespace {

// A file's text and its length; no text when it could not be read.
struct FileText {
    std::unique_ptr<char[]> text;
    size_t size = 0;
};

FileText readText(ConfigStore& store, const char* path) EXCLUDES(store.fileMutex) {
    FileText file;
    // The daemon's own writers hold this lock, so the read sees a whole
    // document of theirs.
    vd::LockGuard<vd::Mutex> files(store.fileMutex);
    file.text.reset(fileReader(path, file.size));
    return file;
}

// A value that is no number where one is needed ends a merge with an
// exception; the caller treats it as a failed merge.
bool mergeText(ConfigStore& store, char* text, const LoadOptions& options, int& result)
        EXCLUDES(store.fileMutex, store.modules.configMutex) {
    try {
        result = makeUpdateConfig(store, text, options.oneTouchPrecedence);
    } catch (const std::exception& e) {
        VLOGE("Exception : %s", e.what());
        return false;
    }
    return true;
}

// Keeps a file that failed to load as "<path>.bad", replacing an older one,
// before the repair rewrites it: the person's edits and the place where they
// went wrong stay at hand. A file too large to be read is copied, never held;
// a link or special file is not followed, so there is nothing to keep.
void keepBrokenFile(const char* path, const FileText& file) {
    std::string bad = std::string(path) + ".bad";
    bool kept;
    if (file.text != nullptr) {
        kept = host::replaceFileContent(bad.c_str(), file.text.get(), file.size);
    } else {
        struct stat st;
        if (host::lstatNoFollow(path, &st) != 0 || !S_ISREG(st.st_mode))
            return;
        kept = host::copyRegularFile(path, bad.c_str(), true) == host::CopyStep::Done;
    }
    if (kept)
        VLOGI("loadConfigFile::the file that failed to load is kept as %s", bad.c_str());
    else
        VLOGE("loadConfigFile::could not keep the file that failed to load as %s: %s", bad.c_str(),
              host::fileErrorText(errno));
}

// The load; `restart` tells whether modules may need a restart.
int load(ConfigStore& store, const char* path, const LoadOptions& options, bool& restart)
        EXCLUDES(store.fileMutex, store.modules.configMutex) {
    VLOGD("loadConfigFile ::BEGIN::path == %s", path);
    VLOGD("trying to load config file: %s", path);
    checkAndCreateConfigFile(store, path);
    VLOGI_WHEN_DEBUGGING("config file found -  now loading");
    int result = -1;
    FileText file = readText(store, path);
    bool merged = file.text != nullptr && mergeText(store, file.text.get(), options, result);
    if (merged && result == 1) {
        updateConfigDefault(store, true);
        sendConfig(store);
        restart = true;
    } else if (merged && result == 0) {
        restart = options.correctedBefore;
    } else {
        VLOGE("config file load failed, load again");
        keepBrokenFile(path, file);
        resetAndUpdateConfig(store);
        FileText again = readText(store, path);
        int ignored = 0;
        if (again.text != nullptr && !mergeText(store, again.text.get(), options, ignored)) {
            // The rewritten file still does not merge (changed meanwhile, or
            // a default that is no number): stay with the defaults.
            resetAndUpdateConfig(store);
        }
        updateConfigDefault(store, true);
        sendConfig(store);
        result = 1;
        restart = true;
    }
    return result;
}

}  // namespace

ConfigLoad loadConfigFile(ConfigStore& store, const char* path, LoadOptions options) {
    ConfigLoad outcome{0, false};
    outcome.result = load(store, path, options, outcome.restartNeeded);
    return outcome;
}
