// "MemoryModule": writes a memory snapshot (the system's and every
// process's) into its "Log Path" at start and then every "Log Interval
// (sec)", keeping at most "Memory file count" snapshot files.
#include <string>
#include <vector>

#include "Module"
#include "memory_snapshot.h"
#include "support/settings.h"
#include "support/worker_module.h"

namespace {

using vdplugin::IntSetting;

const char kName[] = "MemoryModule";
const char kVersion[] = "13.0.15.1";

const IntSetting kInterval = {"Log Interval (sec)", "1800", 60, 3000};
const IntSetting kFileCount = {"Memory file count", "50", 1, 100};
// The daemon moves this to the module's folder on the storage root in force.
const vdplugin::FolderSetting kLogPath = {"Log Path", "/sdcard/Tarvik/memory/"};

struct Settings {
    int intervalSeconds;
    int fileCount;
    std::string folder;
};

void snapshotUntilStopped(const Settings& settings, const vdplugin::StopSignal& stop) {
    std::string last;  // kept whatever its name: a clock set back may make it look older
    do {
        struct timespec wall;
        clock_gettime(CLOCK_REALTIME, &wall);
        std::string text = vdmemory::snapshotText("/proc", wall);
        if (stop.raised())
            return;
        // Room for the new snapshot first, so the folder never holds more
        // than the count, not even for a moment.
        vdmemory::keepNewest(settings.folder, settings.fileCount - 1,
                             settings.fileCount > 1 ? last : std::string());
        std::string name = vdmemory::writeSnapshot(settings.folder, wall, text);
        if (!name.empty())
            last = name;
    } while (!stop.waitFor(vdsdk::pauseLength(std::chrono::seconds(settings.intervalSeconds))));
}

class MemoryModule : public vdplugin::WorkerModule {
  public:
    MemoryModule() : WorkerModule(kName, kVersion) {}

    int init(moduleConfig& config) override {
        vdplugin::declare(*this, config, kInterval);
        vdplugin::declare(*this, config, kFileCount);
        vdplugin::declare(*this, config, kLogPath);
        return 0;
    }
    int start(moduleConfig config) override {
        Settings settings;
        settings.intervalSeconds = vdplugin::intOrDefault(config, kInterval);
        settings.fileCount = vdplugin::intOrDefault(config, kFileCount);
        settings.folder = vdplugin::folderOrDefault(config, kLogPath);
        worker_.start([settings](const vdplugin::StopSignal& stop) {
            snapshotUntilStopped(settings, stop);
        });
        return 0;
    }
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        vdplugin::check(config, kInterval, accepted_, problems);
        vdplugin::check(config, kFileCount, accepted_, problems);
        vdplugin::check(config, kLogPath, accepted_, problems);
        return 0;
    }
};

}  // namespace

VD_DECLARE_MODULE(MemoryModule)
