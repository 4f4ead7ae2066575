// A module that keeps copies of the files of a device folder in its own
// folder: the recovery module (one pass per start) and the tombstone and ANR
// modules (copies as the files appear, with a count limit).
#pragma once

#include <string>
#include <vector>

#include "Module"
#include "folder_mirror.h"
#include "settings.h"
#include "worker_module.h"

namespace vdplugin {

struct MirrorKind {
    const char* name;
    const char* version;
    const char* source;       // the device folder copied, relative ("data/anr/")
    FolderSetting logPath;    // the module's folder
    const IntSetting* count;  // copies kept; null: no limit, copies keep their names
    bool follow;              // copy files as they appear until stopped; else one pass per start
};

class MirrorModule : public WorkerModule {
  public:
    explicit MirrorModule(const MirrorKind& kind)
        : WorkerModule(kind.name, kind.version), kind_(kind) {}
    // The work uses copied_: it ends before copied_ goes.
    ~MirrorModule() override { worker_.stop(); }

    int init(moduleConfig& config) override;
    // Starts the copying; a start while it runs ends that run first, and the
    // new one copies whatever the old one had not.
    int start(moduleConfig config) override;
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override;

  private:
    const MirrorKind& kind_;
    // Used by one run at a time: a run starts after the previous one ended.
    CopiedVersions copied_;
};

}  // namespace vdplugin
