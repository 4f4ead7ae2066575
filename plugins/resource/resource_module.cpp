// "ResourceModule": samples the device's CPU use, memory, load and the top
// processes by CPU and by memory from "/proc" every "Resource Log Interval
// (sec)" into rotating files of JSON lines, one self-describing object per
// sample (see plugins/README.md for its members).
#include <string>
#include <vector>

#include "Module"
#include "resource_sampler.h"
#include "support/rotating_log.h"
#include "support/settings.h"
#include "support/thread_annotations.h"
#include "support/worker_module.h"

namespace {

using vdplugin::IntSetting;

const char kName[] = "ResourceModule";
const char kVersion[] = "13.0.15.1";
const char kLogFileName[] = "resource.jsonl";

const IntSetting kFileSize = {"Resource Log file size (MB)", "10", 5, 50};
const IntSetting kInterval = {"Resource Log Interval (sec)", "60", 10, 300};
const IntSetting kFileCount = {"Resource Log file count", "2", 1, 10};
const IntSetting* const kIntSettings[] = {&kFileSize, &kInterval, &kFileCount};
const vdplugin::FolderSetting kLogPath = {"Log Path", "/sdcard/Tarvik/"};

// The first sample's CPU use is measured over this window.
constexpr std::chrono::seconds kFirstWindow(1);

struct Settings {
    int fileSizeMb;
    int intervalSeconds;
    int fileCount;
    std::string folder;
};

void sampleUntilStopped(const Settings& settings, const vdplugin::StopSignal& stop) {
    vdresource::Sampler sampler("/proc");
    vdplugin::RotatingLog log(settings.folder, kLogFileName,
                              static_cast<size_t>(settings.fileSizeMb) * 1024 * 1024,
                              settings.fileCount);
    log.checkFile();
    sampler.sample();
    auto wait = vdsdk::pauseLength(kFirstWindow);
    for (;;) {
        // The file is kept in place while waiting, so a deleted one is back
        // within the check interval, not only at the next sample.
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::nanoseconds(0))
                break;
            if (stop.waitFor(
                        std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(250))))
                return;
            log.checkFile();
        }
        log.checkFile();
        log.writeLine(vdresource::toJsonLine(sampler.sample(), settings.intervalSeconds));
        log.sync();
        wait = vdsdk::pauseLength(std::chrono::seconds(settings.intervalSeconds));
    }
}

class ResourceModule : public vdplugin::WorkerModule {
  public:
    ResourceModule() : WorkerModule(kName, kVersion) {}

    int init(moduleConfig& config) override {
        for (const IntSetting* setting : kIntSettings)
            vdplugin::declare(*this, config, *setting);
        vdplugin::declare(*this, config, kLogPath);
        return 0;
    }
    int start(moduleConfig config) override {
        Settings settings;
        settings.fileSizeMb = vdplugin::intOrDefault(config, kFileSize);
        settings.intervalSeconds = vdplugin::intOrDefault(config, kInterval);
        settings.fileCount = vdplugin::intOrDefault(config, kFileCount);
        settings.folder = vdplugin::folderOrDefault(config, kLogPath);
        worker_.start([settings](const vdplugin::StopSignal& stop) {
            sampleUntilStopped(settings, stop);
        });
        return 0;
    }
    // Samples carry the wall time as it is when they are taken.
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        for (const IntSetting* setting : kIntSettings)
            vdplugin::check(config, *setting, accepted_, problems);
        vdplugin::check(config, kLogPath, accepted_, problems);
        return 0;
    }
};

}  // namespace

VD_DECLARE_MODULE(ResourceModule)
