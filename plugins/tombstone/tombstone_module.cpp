// "TombstoneModule": copies new crash reports from the device's
// "/data/tombstones/" into its "Log Path" as they appear, keeping the newest
// "Tombstone file count". The platform reuses tombstone names, so a copy is
// named after its report and the report's time.
#include "Module"
#include "support/mirror_module.h"

namespace {

const vdplugin::IntSetting kCount = {"Tombstone file count", "10", 1, 50};

const vdplugin::MirrorKind kTombstone = {
        "TombstoneModule",
        "13.0.15.1",
        "data/tombstones/",
        {"Log Path", "/sdcard/Tarvik/tombstone/"},
        &kCount,
        true,
};

class TombstoneModule : public vdplugin::MirrorModule {
  public:
    TombstoneModule() : MirrorModule(kTombstone) {}
};

}  // namespace

VD_DECLARE_MODULE(TombstoneModule)
