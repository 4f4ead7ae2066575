#include "mirror_module.h"

namespace vdplugin {

int MirrorModule::init(moduleConfig& config) {
    if (kind_.count != nullptr)
        declare(*this, config, *kind_.count);
    declare(*this, config, kind_.logPath);
    return 0;
}

int MirrorModule::start(moduleConfig config) {
    MirrorOptions options;
    options.source = kind_.source;
    options.target = folderOrDefault(config, kind_.logPath);
    options.keep = kind_.count != nullptr ? intOrDefault(config, *kind_.count) : 0;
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
    check(config, kind_.logPath, accepted_, problems);
    return 0;
}

}  // namespace vdplugin
