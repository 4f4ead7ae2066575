// The two modules compiled into the daemon.
#pragma once

#include "modules/Module"

// Carries the daemon's own settings and applies them in configVal.
class VestradModule : public Module {
  public:
    int shouldLoad() override;
    int init(moduleConfig& config) override;
    int start(moduleConfig config) override;
    int systemTimeChange() override;
    int prestop() override;
    int stop() override;
    const char* getName() override;
    const char* getVersion() override;
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override;
    int logcatEOFStatus() override;
};

// Carries the OneTouch settings.
class OneTouchModule : public Module {
  public:
    int shouldLoad() override;
    int init(moduleConfig& config) override;
    int start(moduleConfig config) override;
    int systemTimeChange() override;
    int prestop() override;
    int stop() override;
    const char* getName() override;
    const char* getVersion() override;
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override;
    int logcatEOFStatus() override;
};
