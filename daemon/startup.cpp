#include "daemon/startup.h"

#include <string.h>

#include <string>
#include <vector>

#include "archive/backup.h"
#include "archive/bugreport.h"
#include "base/never_freed.h"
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
    auto set = [&steps](Worker slot, WorkerBody body) {
        steps.workers[static_cast<int>(slot)] = body;
    };
    set(Worker::SystemTimeCheker, [](Daemon& d) { d.timeCheck.systemTimeCheker(d.modules); });
    set(Worker::SyncServiceState, [](Daemon& d) { syncServiceState(d.modules); });
    set(Worker::MonitorEOF, [](Daemon& d) { monitorEOF(d.modules); });
    set(Worker::WatchConfig, [](Daemon& d) { watchConfig(d.config); });
    set(Worker::WatchConfigFileChange, [](Daemon& d) { watchConfigFileChange(d.config); });
    set(Worker::GenerateBugreport, [](Daemon& d) { generateBugreport(d.service); });
    set(Worker::GenerateBackup, [](Daemon& d) { generateBackup(d.service); });
    set(Worker::DeployConfigCopeMode, [](Daemon& d) { deployConfigCopeMode(d.service); });
    set(Worker::ExternalSdcardConfigWatcher,
        [](Daemon& d) { externalSdcardConfigWatcher(d.config); });
    set(Worker::MessageHandler, [](Daemon& d) {
        CommandHandler handler(d.config, d.timeCheck);
        handler.messageHandler();
    });
    steps.start = start;
    steps.loadConfigFile = loadConfigFile;
    steps.readWriteZqState = readWriteZqState;
    return steps;
}

int runDaemon() {
    // Never destroyed: a worker the daemon lets go may still use it.
    auto* daemon = new Daemon();
    vd::neverFreed(daemon);
    return runDaemon(*daemon, defaultStartupSteps());
}

int runDaemon(Daemon& daemon, const StartupSteps& steps) {
    ThreadTable threads;
    auto startWorker = [&](Worker slot) {
        WorkerBody body = steps.workers[static_cast<int>(slot)];
        threads.start(slot, [&daemon, body] {
            body(daemon);
            // A later thread may get this one's id.
            daemon.service.forgetThread();
        });
    };

    VLOGD("vd begin");
    duringBootCheckFileSystemAvailability("/sdcard/Tarvik/");
    // Resolving the root also creates the mode folder; the other mode's logs
    // go right after.
    StorageRoot storage = resolveStorageRoot(daemon.service);
    removeOtherModeLogs(daemon.service, storage);
    removeLeftovers(storage.root);
    if (buildModuleTable(daemon.modules, vd::kPluginFolder) != 0)
        return 1;

    startWorker(Worker::SystemTimeCheker);
    startWorker(Worker::SyncServiceState);
    startWorker(Worker::MonitorEOF);
    daemon.modules.runState.reset(kStopped);
    storage = resolveStorageRoot(daemon.service);
    removeOtherModeLogs(daemon.service, storage);
    // Nothing runs yet, so no module waits for a restart.
    steps.loadConfigFile(daemon.config, vd::kInternalConfigPath, LoadOptions());

    int recorded = steps.readWriteZqState(false, false);
    VLOGI("Enterprise parition::isZqRunning == %d", recorded);
    if (recorded == 0)
        setprop("persist.sys.vd.autostart", "true");
    char autostart[PROPERTY_VALUE_MAX];
    getprop(autostart, "persist.sys.vd.autostart", "false");
    if (strcmp(autostart, "true") == 0)
        steps.start(daemon.config);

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
