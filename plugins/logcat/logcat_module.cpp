// "LogcatModule": captures the device log into rotating files below its
// "Log Path" while logging runs.
//
// A reference for plug-in authors: it declares its settings in init, starts
// its work in start from the copy of the current values it is given, ends it
// in prestop and stop, reports unusable values from configVal, and tells the
// daemon's monitor through logcatEOFStatus when its log stream has ended, so
// that the monitor restarts it. A restart goes on after the last line it
// stored. The daemon calls these from several threads; LogCapture
// serialises them.
#include <string>
#include <vector>

#include "Module"
#include "log_capture.h"
#include "logcat_settings.h"

namespace {

const char kName[] = "LogcatModule";
const char kVersion[] = "13.0.15.1";

class LogcatModule : public Module {
  public:
    int shouldLoad() override { return 0; }

    int init(moduleConfig& config) override {
        vdlogcat::declareSettings(*this, config);
        return 0;
    }

    int start(moduleConfig config) override {
        capture_.start(vdlogcat::readSettings(config));
        return 0;
    }

    // Lines carry the log's own time stamps: nothing to do.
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
        vdlogcat::checkSettings(config, accepted_, problems);
        return 0;
    }

    int logcatEOFStatus() override { return capture_.streamEnded() ? 1 : 0; }

  private:
    vdlogcat::LogCapture capture_;
    vdplugin::AcceptedValues accepted_;
};

}  // namespace

VD_DECLARE_MODULE(LogcatModule)
