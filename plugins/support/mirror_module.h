// A module that keeps copies of the files of a device folder in its own
// folder: the recovery module (one pass per start) and the tombstone and ANR
// modules (copies as the files appear, with a count limit).
#pragma once

#include <string>
#include <vector>

#include "Module"
#include "folder_mirror.h"
#include "settings.h"
#include "worker.h"

namespace vdplugin {

struct MirrorKind {
    const char* name;
    const char* version;
    const char* source;       // the device folder copied, relative ("data/anr/")
    FolderSetting logPath;    // the module's folder
    const IntSetting* count;  // copies kept; null: no limit, copies keep their names
    bool follow;              // copy files as they appear until stopped; else one pass per start
};

class MirrorModule : public Module {
  public:
    explicit MirrorModule(const MirrorKind& kind) : kind_(kind) {}

    int shouldLoad() override { return 0; }
    int init(moduleConfig& config) override;
    // Starts the copying; a start while it runs ends that run first, and the
    // new one copies whatever the old one had not.
    int start(moduleConfig config) override;
    int systemTimeChange() override { return 0; }
    int prestop() override;
    int stop() override;
    const char* getName() override { return kind_.name; }
    const char* getVersion() override { return kind_.version; }
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override;
    int logcatEOFStatus() override { return 0; }

  private:
    const MirrorKind& kind_;
    // Used by one run at a time: a run starts after the previous one ended.
    CopiedVersions copied_;
    Worker worker_;
};

}  // namespace vdplugin
