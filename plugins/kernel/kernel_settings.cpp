#include "kernel_settings.h"

#include "support/settings.h"

namespace vdkernel {

namespace {

using vdplugin::IntSetting;

// Name, default as text, smallest and largest value: 4 is reported, 5 to 50 are accepted.
const IntSetting kFileSize = {"Kernel Log file size (MB)", "10", 5, 50};
const IntSetting kInterval = {"Kernel Log Interval (sec)", "30", 1, 120};
const IntSetting kFileCount = {"Kernel Log file count", "2", 1, 20};
const IntSetting kStampInterval = {"System Timestamp Interval", "60", 1, 120};
// The order here is the order of declaration, which the module test compares.
const IntSetting* const kIntSettings[] = {&kFileSize, &kInterval, &kFileCount, &kStampInterval};
// The daemon moves this to the module's folder on the storage root in force.
const vdplugin::FolderSetting kLogPath = {"Log Path", "/sdcard/Tarvik/"};

}  // namespace

void declareSettings(Module& module, Module::moduleConfig& config) {
    for (const IntSetting* setting : kIntSettings)
        vdplugin::declare(module, config, *setting);
    vdplugin::declare(module, config, kLogPath);
}

Settings readSettings(const Module::moduleConfig& config) {
    Settings settings;
    settings.fileSizeMb = vdplugin::intOrDefault(config, kFileSize);
    settings.intervalSeconds = vdplugin::intOrDefault(config, kInterval);
    settings.fileCount = vdplugin::intOrDefault(config, kFileCount);
    settings.stampIntervalSeconds = vdplugin::intOrDefault(config, kStampInterval);
    settings.folder = vdplugin::folderOrDefault(config, kLogPath);
    return settings;
}

void checkSettings(Module::moduleConfig& config, vdplugin::AcceptedValues& accepted,
                   std::vector<std::string>& problems) {
    for (const IntSetting* setting : kIntSettings)
        vdplugin::check(config, *setting, accepted, problems);
    vdplugin::check(config, kLogPath, accepted, problems);
}

}  // namespace vdkernel
