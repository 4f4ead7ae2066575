// The watcher of the removable card: finds the card, keeps its
// "Tarvik/config.json", and follows the card being inserted, unmounted or
// its file deleted.
#include "watchers/sdcard_config_watcher.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

#include "base/stop_flag.h"
#include "base/trim.h"
#include "config/config_files.h"
#include "config/config_send.h"
#include "host/clock.h"
#include "host/files.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "service/work_profile.h"
#include "storage/card_scan.h"
#include "storage/directories.h"
#include "storage/file_copy.h"
#include "storage/file_read.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"
#include "watchers/inotify_events.h"
#include "watchers/watch_config.h"
#include "watchers/watch_follower.h"

namespace {

constexpr uint32_t kCardFileMask = IN_DELETE | IN_DELETE_SELF;                        // 0x600
constexpr uint32_t kStorageMask = IN_CREATE | IN_DELETE | IN_UNMOUNT;                 // 0x2300
constexpr uint32_t kReactMask = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_UNMOUNT;  // 0x2700
constexpr int kSearchAttempts = 10;

// The watcher thread's own state.
struct CardWatch {
    explicit CardWatch(ConfigStore& s) : store(s) {}
    ConfigStore& store;
    int fd = -1;
    int wd = -1;
    std::string cardConfig;
    bool onCardFile = false;  // the watch is on the card's file, not on "/storage/"
    vd::WatchFollower follower;
};

bool onStorage(const std::string& path) {
    return path.compare(0, strlen(vd::kStorageFolder), vd::kStorageFolder) == 0;
}

std::string cardConfigPath(const std::string& cardRoot) {
    return cardRoot + vd::kNormalModeFolder + vd::kConfigFileName;
}

// The card's root when the scan names one below "/storage/"; empty otherwise.
std::string cardRootOnStorage() {
    std::string root;
    isExternalSDCardPresentAndReturnPath(root);
    return onStorage(root) ? root : std::string();
}

void removeWatch(CardWatch& watch) {
    if (watch.wd >= 0)
        inotify_rm_watch(watch.fd, watch.wd);
    watch.wd = -1;
}

// What a failed re-arm says at each step; each text is followed by the
// system's error text.
struct ArmFailureTexts {
    const char* watchFailed;
    const char* reinitFailed;
    const char* watchFailedAgain;
};

// Watches `path`; when that fails, once more on a new inotify instance, and
// pauses 10 seconds when that fails too.
void armWithReinit(CardWatch& watch, const char* path, uint32_t mask,
                   const ArmFailureTexts& texts) {
    watch.wd = host::inotify_add_watch(watch.fd, path, mask);
    if (watch.wd >= 0)
        return;
    VLOGE("%s%s", texts.watchFailed, strerror(errno));
    close(watch.fd);
    watch.fd = inotify_init1(IN_CLOEXEC);
    if (watch.fd < 0)
        VLOGE("%s%s", texts.reinitFailed, strerror(errno));
    watch.wd = host::inotify_add_watch(watch.fd, path, mask);
    if (watch.wd < 0) {
        VLOGE("%s%s", texts.watchFailedAgain, strerror(errno));
        host::sleepSeconds(10);
    }
}

void watchStorage(CardWatch& watch) {
    watch.onCardFile = false;
    const ArmFailureTexts texts = {
            "ConfigObserver::EXT:Failed to add inotify watch for storage path, due to ",
            "ConfigObserver::EXT::Failed to re-initialize inotify for storage path, due to ",
            "ConfigObserver::EXT:Failed to add watch even after re-init for storage path, due to "};
    armWithReinit(watch, vd::kStorageFolder, kStorageMask, texts);
}

void watchCardFile(CardWatch& watch) {
    const ArmFailureTexts texts = {
            "ConfigObserver::EXT:Failed to add inotify watch for config file, due to ",
            "ConfigObserver::EXT::Failed to re-initialize inotify, exiting watcher, due to ",
            "ConfigObserver::EXT:Failed to add watch even after re-init, something is wrong, due "
            "to "};
    armWithReinit(watch, watch.cardConfig.c_str(), kCardFileMask, texts);
    watch.onCardFile = watch.wd >= 0;
}

// Boot search: true with the card's file path set when a card turned up.
bool searchCardAtBoot(CardWatch& watch) {
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        std::string root;
        isExternalSDCardPresentAndReturnPath(root);
        VLOGD("ConfigObserver::EXT:externalSdcardConfigWatcher::boot::currentPath == %s",
              root.c_str());
        if (onStorage(root)) {
            VLOGI("ConfigObserver::EXT:externalSdcardConfigWatcher::currentPath == %s",
                  root.c_str());
            watch.cardConfig = cardConfigPath(root);
            return true;
        }
        host::sleepSeconds(10);
    }
    return false;
}

void startWithCard(CardWatch& watch, const std::string& defaultDirectory) {
    ConfigStore& store = watch.store;
    if (ensureDirectoryExists(watch.cardConfig))
        updateConfigFile(store, watch.cardConfig.c_str());
    if (!isFileExists(watch.cardConfig))
        updateConfigFile(store, watch.cardConfig.c_str());
    VLOGI("ConfigObserver::EXT::boot::isExtSDcardFound == %d", 1);
    watch.wd = host::inotify_add_watch(watch.fd, watch.cardConfig.c_str(), kCardFileMask);
    if (watch.wd < 0) {
        VLOGE("ConfigObserver::EXT:Failed to add inotify watch for config file");
        close(watch.fd);
        watch.fd = -1;
    }
    watch.onCardFile = watch.wd >= 0;
    if (onStorage(defaultDirectory)) {
        // The logs go to the card: its file leads.
        updateValidUserStatus(store.service, true);
        refreshConfigFile(store, isTarvikSecureModeEnabled(store.service), watch.cardConfig);
        updateValidUserStatus(store.service, validUserFlag);
        VLOGD("ConfigObserver::EXT:copyFile::external_path :: %s, configFileInternal == %s",
              watch.cardConfig.c_str(), vd::kInternalConfigPath);
        std::string error;
        copyFile(trim(watch.cardConfig), trim(vd::kInternalConfigPath), error);
    }
}

void startWithoutCard(CardWatch& watch) {
    VLOGI("ConfigObserver::EXT::no external sdcard found but it can be mounted on runtime");
    watch.wd = host::inotify_add_watch(watch.fd, vd::kStorageFolder, kStorageMask);
    if (watch.wd < 0) {
        VLOGE("ConfigObserver::EXT:Failed to add inotify watch for config file");
        close(watch.fd);
        watch.fd = -1;
    }
}

// Moves to the "card known" watch; false when no watch on the card's file
// could be set (the file could neither be found nor made, or inotify
// refused it).
bool armCardWatch(CardWatch& watch, const std::string& root) {
    VLOGI("ConfigObserver::EXT::external sdcard is found");
    removeWatch(watch);
    watch.cardConfig = cardConfigPath(root);
    bool exists = isFileExists(watch.cardConfig) ||
                  updateConfigFile(watch.store, watch.cardConfig.c_str());
    VLOGD("ConfigObserver::EXT::external config path == %s, isConfigFileExist == %d",
          watch.cardConfig.c_str(), exists ? 1 : 0);
    if (exists)
        watchCardFile(watch);
    return exists && watch.wd >= 0;
}

void armStorageWatch(CardWatch& watch) {
    removeWatch(watch);
    watchStorage(watch);
}

// The reaction to a card event. Returns false when the rest of the batch is
// to be skipped.
bool reactToCardEvent(CardWatch& watch, uint32_t mask) {
    ConfigStore& store = watch.store;
    if ((mask & IN_UNMOUNT) != 0) {
        VLOGI("ConfigObserver::EXT::unmount is detected, sleep for 15 seconds, it takes time for "
              "ext sdcard to mount");
        host::sleepSeconds(15);
    }
    host::sleepMillis(100);
    VLOGI("ConfigObserver::EXT::Config file deleted, recreating watcher");
    host::sleepSeconds(5);

    std::string root;
    bool present = isExternalSDCardPresentAndReturnPath(root);
    VLOGD("ConfigObserver::EXT::isExt == %d", present ? 1 : 0);
    if (!present) {
        VLOGI("ConfigObserver::EXT::ext sdcard is not found, need to retry after 10 seconds");
        host::sleepSeconds(10);
        present = isExternalSDCardPresentAndReturnPath(root);
    }

    bool found = false;
    if (present) {
        found = true;
        if (!armCardWatch(watch, root)) {
            // Without a watch on the card the watcher would hear nothing more;
            // it follows "/storage/" until the card changes.
            VLOGE("ConfigObserver::EXT::card config file not watched, watching %s instead",
                  vd::kStorageFolder);
            watchStorage(watch);
        }
    } else {
        VLOGE("ConfigObserver::EXT::no external sdcard found but it can be mounted on runtime");
        host::sleepSeconds(10);
        armStorageWatch(watch);
    }
    host::sleepSeconds(10);

    if (isTarvikSecureModeEnabled(store.service) &&
        isPermissionGrantedToDeployConfig(store.service) == 0) {
        VLOGI("ConfigObserver::EXT::Permission not granted to deploy config. Skipping observer "
              "logic.");
        if (found)
            updateConfigFile(store, cardConfigPath(root).c_str());
        return false;
    }

    std::string detected;
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        detected = cardRootOnStorage();
        bool valid = !detected.empty();
        VLOGD("ConfigObserver::EXT::isExtPathValid == %d", valid ? 1 : 0);
        if (valid)
            break;
        host::sleepSeconds(10);
    }
    VLOGD("ConfigObserver::EXT::isExtSDcardDetected == %d", detected.empty() ? 0 : 1);
    if (!detected.empty()) {
        watch.cardConfig = cardConfigPath(detected);
        VLOGD("ConfigObserver::EXT:externalSdcardConfigWatcher::external_path_config == %s",
              watch.cardConfig.c_str());
        if (ensureDirectoryExists(watch.cardConfig) && isFileExists(watch.cardConfig)) {
            updateValidUserStatus(store.service, true);
            refreshConfigFile(store, true, watch.cardConfig);
            updateConfigFile(store, watch.cardConfig.c_str());
            updateConfigFile(store, vd::kInternalConfigPath);
        }
    }
    return true;
}

// Re-arms on the card's file when the daemon itself replaced it; the
// descriptor or -1.
int rearmCardFile(CardWatch& watch) {
    watchCardFile(watch);
    return watch.wd;
}

// The daemon's writes of the card's file, which this watch never heard of
// before they became renames, are passed over: the watch only moves on.
// The card's file is followed for deletion only, so a write into it (even
// one made before the watch reached it) is no card event.
bool isOwnWrite(CardWatch& watch, const vd::InotifyEvent& event) {
    if (!watch.onCardFile)
        return false;
    return watch.follower.onEvent(event, watch.wd, watch.cardConfig.c_str(), [&] {
        return rearmCardFile(watch);
    }) != vd::WatchFollower::Verdict::Other;
}

// Waits until the descriptor has events (true) or the stop flag is set
// (false). The wait looks at the stop flag every so often, so a watcher
// without events can still be ended.
bool awaitEvents(int fd) {
    constexpr int kStopCheckMillis = 200;
    while (stopFlag.load() == 0) {
        if (fd < 0)
            return true;  // the read fails at once and the loop pauses
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, kStopCheckMillis);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
    return false;
}

}  // namespace

void externalSdcardConfigWatcher(ConfigStore& store) {
    VLOGD("ConfigObserver::EXT::start");
    CardWatch watch(store);
    watch.fd = inotify_init1(IN_CLOEXEC);
    if (watch.fd < 0)
        VLOGE("ConfigObserver::EXT::Failed to initialize inotify");
    StorageRoot storage = resolveStorageRoot(store.service);
    removeOtherModeLogs(store.service, storage);
    const std::string& defaultDirectory = storage.root;
    if (searchCardAtBoot(watch))
        startWithCard(watch, defaultDirectory);
    else
        startWithoutCard(watch);

    while (stopFlag.load() == 0) {
        if (!awaitEvents(watch.fd))
            break;
        alignas(struct inotify_event) char buffer[vd::kEventBufferSize];
        ssize_t length = read(watch.fd, buffer, sizeof(buffer));
        if (length > 0) {
            vd::forEachEvent(buffer, static_cast<size_t>(length), [&](const vd::InotifyEvent& e) {
                if (isOwnWrite(watch, e))
                    return true;
                uint32_t mask = e.mask;
                VLOGD("ConfigObserver::EXT:externalSdcardConfigWatcher:: event mask :: %d",
                      static_cast<int>(mask));
                if ((mask & kReactMask) != 0 && !reactToCardEvent(watch, mask))
                    return false;
                sendConfig(store);
                updateValidUserStatus(store.service, validUserFlag);
                return true;
            });
            // What the reaction wrote itself is watched from now on.
            if (watch.onCardFile)
                watch.follower.followNow(watch.wd, watch.cardConfig.c_str(),
                                         [&] { return rearmCardFile(watch); });
        }
        host::sleepSeconds(5);
    }

    removeWatch(watch);
    close(watch.fd);
    VLOGD("ConfigObserver::EXT::finish");
}
