#include "mirror_module.h"

namespace vdplugin {

namespace {

// A source file longer than this is not copied (a sparse 2 GiB file would
// fill the card as it is read).
const IntSetting kCopyLimit = {"Copy size limit (MB)", "64", 1, 1024};
// Nor one whose copy would leave less of the storage free.
constexpr int kFreeFloorPercent = 5;

}  // namespace

int MirrorModule::init(moduleConfig& config) {
    if (kind_.count != nullptr)
        declare(*this, config, *kind_.count);
    declare(*this, config, kCopyLimit);
    declare(*this, config, kind_.logPath);
    return 0;
}

int MirrorModule::start(moduleConfig config) {
    MirrorOptions options;
    options.source = kind_.source;
    options.target = folderOrDefault(config, kind_.logPath);
    options.keep = kind_.count != nullptr ? intOrDefault(config, *kind_.count) : 0;
    options.maxBytes = static_cast<uint64_t>(intOrDefault(config, kCopyLimit)) << 20;
    options.freeFloorPercent = kFreeFloorPercent;
    const bool follow = kind_.follow;
    worker_.start([this, options, follow](const StopSignal& stop) {
        if (follow)
            mirrorUntilStopped(options, copied_, stop);
        else
            mirrorPass(options, copied_, stop);
    });
    return 0;
}

int MirrorModule::configVal(moduleConfig& config, std::vector<std::string>& problems) {
    if (kind_.count != nullptr)
        check(config, *kind_.count, accepted_, problems);
    check(config, kCopyLimit, accepted_, problems);
    check(config, kind_.logPath, accepted_, problems);
    return 0;
}

}  // namespace vdplugin
