// "KernelModule": follows the kernel log into rotating files below its
// "Log Path" while logging runs, with marker lines every "System Timestamp
// Interval" seconds that map kernel time to wall time.
#include <string>
#include <vector>

#include "Module"
#include "kernel_capture.h"
#include "kernel_settings.h"
#include "support/named_module.h"

namespace {

const char kName[] = "KernelModule";
const char kVersion[] = "13.0.15.1";

// The markers carry the wall time as it is when they are written, and a dmesg
// that ends is run again by the capture itself: NamedModule's answers to a
// clock change and to logcatEOFStatus fit.
class KernelModule : public vdplugin::NamedModule {
  public:
    KernelModule() : NamedModule(kName, kVersion) {}

    int init(moduleConfig& config) override {
        vdkernel::declareSettings(*this, config);
        return 0;
    }
    int start(moduleConfig config) override {
        capture_.start(vdkernel::readSettings(config));
        return 0;
    }
    int prestop() override {
        capture_.requestEnd();
        return 0;
    }
    int stop() override {
        capture_.stop();
        return 0;
    }
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        vdkernel::checkSettings(config, accepted_, problems);
        return 0;
    }

  private:
    vdkernel::KernelCapture capture_;
    vdplugin::AcceptedValues accepted_;
};

}  // namespace

VD_DECLARE_MODULE(KernelModule)
