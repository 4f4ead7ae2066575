// "RecoveryModule": on each start copies the files of the device's
// "/cache/recovery/" into its "Log Path", each version of a file once. The
// daemon's "recovery_copy" asks for a copy by calling start again.
#include "Module"
#include "support/mirror_module.h"

namespace {

const vdplugin::MirrorKind kRecovery = {
        "RecoveryModule", "13.0.15.1", "cache/recovery/", {"Log Path", "/sdcard/Tarvik/recovery/"},
        nullptr,          false,
};

class RecoveryModule : public vdplugin::MirrorModule {
  public:
    RecoveryModule() : MirrorModule(kRecovery) {}
};

}  // namespace

VD_DECLARE_MODULE(RecoveryModule)
