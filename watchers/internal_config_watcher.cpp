// The watcher of "/sdcard/Tarvik/config.json": re-arms, reloads and mirrors
// the file when it is deleted, replaced or edited in place by anyone but the
// daemon, and reports the configuration after every event.
#include "watchers/internal_config_watcher.h"

#include <errno.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "base/stop_flag.h"
#include "config/config_files.h"
#include "config/config_send.h"
#include "host/clock.h"
#include "host/files.h"
#include "logging/vlog.h"
#include "service/work_profile.h"
#include "storage/card_scan.h"
#include "storage/file_copy.h"
#include "storage/file_read.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "watchers/inotify_events.h"
#include "watchers/watch_config.h"
#include "watchers/watch_follower.h"

namespace {

constexpr uint32_t kFileWatchMask = IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF;  // 0x608
// The daemon writes the file only by renaming a new one over it, which the
// follower recognises, so a close-write is another writer's edit in place:
// it is loaded as a replaced file is.
constexpr uint32_t kReloadMask = IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_DELETE_SELF;

// The watcher thread's own inotify state.
struct InternalWatch {
    explicit InternalWatch(ConfigStore& s) : store(s) {}
    ConfigStore& store;
    int fd = -1;
    int wd[2] = {0, 0};
    std::string internalPath;
    std::string externalPath;
    vd::WatchFollower follower;
};

void removeWatches(InternalWatch& watch) {
    for (int& wd : watch.wd) {
        if (wd > 0)
            inotify_rm_watch(watch.fd, wd);
    }
}

// Marks every enabled module for a restart after the file went away.
void markModulesForRestart(ModuleTable& modules) {
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    for (auto& pair : modules.records) {
        Module::config* enable = findEnableEntry(pair.config);
        if (enable == nullptr)
            continue;
        VLOGI("ConfigObserver::INT::vestrad::moduleRestartNeeded::Tarvik folder deleted");
        if (strcmp(enable->currentValue, "true") == 0)
            pair.restartNeeded = 1;
    }
}

void refreshInternalFile(ConfigStore& store, bool secure) {
    if (secure)
        refreshConfigFile(store, true, vd::kInternalConfigPath);
    else
        watchConfig(store);
}

// The reaction to a file deleted, replaced or edited by another writer.
// Returns false when the rest of the batch is to be skipped.
bool reloadConfig(InternalWatch& watch) {
    ConfigStore& store = watch.store;
    VLOGI("ConfigObserver::INT::needs to reload the config file");
    host::sleepMillis(100);
    // The file may have been replaced or deleted: watch whatever is there now.
    removeWatches(watch);
    addFileObserver(store, watch.internalPath, watch.externalPath, watch.fd, watch.wd);
    host::sleepSeconds(1);

    if (isTarvikSecureModeEnabled(store.service) &&
        isPermissionGrantedToDeployConfig(store.service) == 0) {
        VLOGI("ConfigObserver::INT::Permission not granted to deploy config. Skipping observer "
              "logic.");
        updateConfigFile(store, vd::kInternalConfigPath);
        return false;
    }

    std::string card;
    bool cardPresent = isExternalSDCardPresentAndReturnPath(card);
    std::string cardConfig = card + vd::kNormalModeFolder + vd::kConfigFileName;
    if (cardPresent) {
        updateValidUserStatus(store.service, true);
        std::string error;
        if (!copyFile(vd::kInternalConfigPath, cardConfig, error))
            VLOGE("ConfigObserver::INT::copy failed to ext sdcard due to == %s", error.c_str());
    }

    bool secure = isTarvikSecureModeEnabled(store.service);
    if (secure) {
        updateValidUserStatus(store.service, true);
        refreshConfigFile(store, true, vd::kInternalConfigPath);
        updateConfigFile(store, vd::kInternalConfigPath);
    } else {
        watchConfig(store);
    }
    host::sleepMillis(100);

    if (store.modules.runState.load() == kRunning) {
        markModulesForRestart(store.modules);
        refreshInternalFile(store, isTarvikSecureModeEnabled(store.service));
        host::sleepMillis(100);
    }

    VLOGD("ConfigObserver::INT::isExtSdcardPresent == %d", cardPresent ? 1 : 0);
    if (cardPresent) {
        VLOGI("ConfigObserver::INT::configFileExternal == %s", cardConfig.c_str());
        updateValidUserStatus(store.service, true);
        updateConfigFile(store, cardConfig.c_str());
    }
    return true;
}

// Sets the watch on the file now at `path`; the descriptor or -1.
int watchInternalFile(int fd, const std::string& path) {
    int wd = host::inotify_add_watch(fd, path.c_str(), kFileWatchMask);
    if (wd < 0)
        VLOGE("ConfigObserver::INT::addFileObserver :: watchfd[0] error == %s ", strerror(errno));
    return wd;
}

int rearm(InternalWatch& watch) {
    return watchInternalFile(watch.fd, watch.internalPath);
}

// One event of a batch; false when the rest of the batch is to be skipped.
// The daemon's own replacement of the file is the write it stands for.
bool handleEvent(InternalWatch& watch, const vd::InotifyEvent& event) {
    vd::WatchFollower::Verdict verdict = watch.follower.onEvent(
            event, watch.wd[0], watch.internalPath.c_str(), [&] { return rearm(watch); });
    if (verdict == vd::WatchFollower::Verdict::PassOver)
        return true;
    VLOGD("ConfigObserver::INT:event mask :: %d", static_cast<int>(event.mask));
    bool othersWrite = verdict == vd::WatchFollower::Verdict::Other ||
                       verdict == vd::WatchFollower::Verdict::Edited;
    if (othersWrite && (event.mask & 0xFFFF & kReloadMask) != 0 && !reloadConfig(watch))
        return false;
    sendConfig(watch.store);
    updateValidUserStatus(watch.store.service, validUserFlag);
    return true;
}

// Moves the watch to what the daemon wrote during the batch. A file edited
// in place before the watch got there is loaded as an edit is, and so is
// what someone writes into the file that this reload writes in turn.
void followOwnWrites(InternalWatch& watch) {
    auto follow = [&] {
        return watch.follower.followNow(watch.wd[0], watch.internalPath.c_str(),
                                        [&] { return rearm(watch); });
    };
    while (stopFlag.load() == 0 && follow()) {
        if (!reloadConfig(watch))
            continue;
        sendConfig(watch.store);
        updateValidUserStatus(watch.store.service, validUserFlag);
    }
}

}  // namespace

int addFileObserver(ConfigStore& store, std::string& internalPath, std::string& externalPath,
                    int& fd, int watchDescriptors[2]) {
    VLOGD("ConfigObserver::INT::addFileObserver::start");
    internalPath.clear();
    externalPath.clear();
    internalPath = std::string(vd::kInternalRoot) + vd::kNormalModeFolder + vd::kConfigFileName;
    VLOGD("ConfigObserver::INT::addFileObserver::internal path == %s ", internalPath.c_str());
    if (!isFileExists(internalPath)) {
        VLOGE("ConfigObserver::INT::addFileObserver::internal sdcard config file not present");
        checkAndCreateConfigFile(store, vd::kInternalConfigPath);
    }
    watchDescriptors[0] = watchInternalFile(fd, internalPath);
    return 0;
}

void watchConfigFileChange(ConfigStore& store) {
    VLOGD("ConfigObserver::INT::start");
    InternalWatch watch(store);
    watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.fd < 0)
        VLOGE("ConfigObserver::INT::fd error ");
    addFileObserver(store, watch.internalPath, watch.externalPath, watch.fd, watch.wd);

    while (stopFlag.load() == 0) {
        alignas(struct inotify_event) char buffer[vd::kEventBufferSize];
        ssize_t length = read(watch.fd, buffer, sizeof(buffer));
        if (length > 0) {
            vd::forEachEvent(buffer, static_cast<size_t>(length),
                             [&](const vd::InotifyEvent& e) { return handleEvent(watch, e); });
            // What the reaction wrote itself is watched from now on.
            followOwnWrites(watch);
        }
        host::sleepSeconds(5);
    }

    inotify_rm_watch(watch.fd, watch.wd[0]);
    if (watch.wd[1] != 0)
        inotify_rm_watch(watch.fd, watch.wd[1]);
    close(watch.fd);
}
