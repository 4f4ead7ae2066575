// "ANRModule": copies new ANR traces from the device's "/data/anr/" into its
// "Log Path" as they appear, keeping the newest "ANR file count".
#include "Module"
#include "support/mirror_module.h"

namespace {

const vdplugin::IntSetting kCount = {"ANR file count", "10", 1, 50};

const vdplugin::MirrorKind kAnr = {
        "ANRModule", "13.0.15.1", "data/anr/", {"Log Path", "/sdcard/Tarvik/anr/"}, &kCount, true,
};

class AnrModule : public vdplugin::MirrorModule {
  public:
    AnrModule() : MirrorModule(kAnr) {}
};

}  // namespace

VD_DECLARE_MODULE(AnrModule)
