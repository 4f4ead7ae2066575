// "KernelModule": follows the kernel log into rotating files below its
// "Log Path" while logging runs, with marker lines every "System Timestamp
// Interval" seconds that map kernel time to wall time.
#include <string>
#include <vector>

#include "Module"
#include "kernel_capture.h"
#include "kernel_settings.h"

namespace {

const char kName[] = "KernelModule";
const char kVersion[] = "13.0.15.1";

class KernelModule : public Module {
  public:
    int shouldLoad() override { return 0; }
    int init(moduleConfig& config) override {
        vdkernel::declareSettings(*this, config);
        return 0;
    }
    int start(moduleConfig config) override {
        capture_.start(vdkernel::readSettings(config));
        return 0;
    }
    // The markers carry the wall time as it is when they are written.
    int systemTimeChange() override { return 0; }
    int prestop() override {
        capture_.requestEnd();
        return 0;
    }
    int stop() override {
        capture_.stop();
        return 0;
    }
    const char* getName() override { return kName; }
    const char* getVersion() override { return kVersion; }
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        vdkernel::checkSettings(config, problems);
        return 0;
    }
    // A dmesg that ends is run again by the capture itself.
    int logcatEOFStatus() override { return 0; }

  private:
    vdkernel::KernelCapture capture_;
};

}  // namespace

VD_DECLARE_MODULE(KernelModule)
