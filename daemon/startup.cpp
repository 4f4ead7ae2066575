#include "daemon/startup.h"

#include <string.h>

#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/bugreport.h"
#include "config/config_loader.h"
#include "daemon/boot_check.h"
#include "daemon/command_handler.h"
#include "daemon/lifecycle.h"
#include "daemon/logcat_monitor.h"
#include "daemon/running_state_file.h"
#include "daemon/state_sync.h"
#include "daemon/time_check.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "housekeeping/unfinished_files.h"
#include "logging/vlog.h"
#include "modules/module_loader.h"
#include "modules/run_state.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/storage_root.h"
#include "watchers/internal_config_watcher.h"
#include "watchers/sdcard_config_watcher.h"
#include "watchers/watch_config.h"
#include "watchers/work_profile_deploy.h"

namespace {

// What an earlier run killed while writing left goes before anything is
// written again and before a thread runs that could be writing it now.
void removeLeftovers(const std::string& root) {
    std::vector<std::string> folders = foldersWrittenWhole(root);
    folders.push_back(runningStateFolder());
    removeUnfinishedFiles(folders);
}

}  // namespace

StartupSteps defaultStartupSteps() {
    StartupSteps steps{};
    steps.workers[static_cast<int>(Worker::SystemTimeCheker)] = systemTimeCheker;
    steps.workers[static_cast<int>(Worker::SyncServiceState)] = syncServiceState;
    steps.workers[static_cast<int>(Worker::MonitorEOF)] = monitorEOF;
    steps.workers[static_cast<int>(Worker::WatchConfig)] = watchConfig;
    steps.workers[static_cast<int>(Worker::WatchConfigFileChange)] = watchConfigFileChange;
    steps.workers[static_cast<int>(Worker::GenerateBugreport)] = [] {
        generateBugreport(vd::daemonService());
    };
    steps.workers[static_cast<int>(Worker::GenerateBackup)] = [] {
        generateBackup(vd::daemonService());
    };
    steps.workers[static_cast<int>(Worker::DeployConfigCopeMode)] = deployConfigCopeMode;
    steps.workers[static_cast<int>(Worker::ExternalSdcardConfigWatcher)] =
            externalSdcardConfigWatcher;
    steps.workers[static_cast<int>(Worker::MessageHandler)] = messageHandler;
    steps.start = start;
    steps.loadConfigFile = loadConfigFile;
    steps.readWriteZqState = readWriteZqState;
    return steps;
}

int runDaemon() {
    return runDaemon(defaultStartupSteps());
}

int runDaemon(const StartupSteps& steps) {
    ThreadTable threads;
    auto startWorker = [&](Worker slot) {
        threads.start(slot, steps.workers[static_cast<int>(slot)]);
    };

    VLOGD("vd begin");
    duringBootCheckFileSystemAvailability("/sdcard/Tarvik/");
    // Resolving the root also creates the mode folder; the other mode's logs
    // go right after.
    StorageRoot storage = resolveStorageRoot(vd::daemonService());
    removeOtherModeLogs(vd::daemonService(), storage);
    removeLeftovers(storage.root);
    if (buildModuleTable(vd::kPluginFolder) != 0)
        return 1;

    startWorker(Worker::SystemTimeCheker);
    startWorker(Worker::SyncServiceState);
    startWorker(Worker::MonitorEOF);
    runState = kStopped;
    storage = resolveStorageRoot(vd::daemonService());
    removeOtherModeLogs(vd::daemonService(), storage);
    // Nothing runs yet, so no module waits for a restart.
    steps.loadConfigFile(vd::kInternalConfigPath);

    int recorded = steps.readWriteZqState(false, false);
    VLOGI("Enterprise parition::isZqRunning == %d", recorded);
    if (recorded == 0)
        setprop("persist.sys.vd.autostart", "true");
    char autostart[PROPERTY_VALUE_MAX];
    getprop(autostart, "persist.sys.vd.autostart", "false");
    if (strcmp(autostart, "true") == 0)
        steps.start();

    startWorker(Worker::WatchConfig);
    setprop("persist.sys.vd.zq_bugreport", "false");
    threads.join(Worker::WatchConfig);
    threads.join(Worker::SystemTimeCheker);
    threads.join(Worker::SyncServiceState);

    startWorker(Worker::WatchConfigFileChange);
    startWorker(Worker::GenerateBugreport);
    startWorker(Worker::GenerateBackup);
    startWorker(Worker::DeployConfigCopeMode);
    startWorker(Worker::ExternalSdcardConfigWatcher);
    startWorker(Worker::MessageHandler);

    // The endless workers end only when the stop flag is set, so the daemon
    // normally stays in the first wait. The deployment thread is not waited
    // for; the table lets it go.
    threads.join(Worker::MessageHandler);
    threads.join(Worker::MonitorEOF);
    threads.join(Worker::WatchConfigFileChange);
    threads.join(Worker::GenerateBugreport);
    threads.join(Worker::GenerateBackup);
    threads.join(Worker::ExternalSdcardConfigWatcher);
    return 0;
}
