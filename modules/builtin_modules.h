// The two modules compiled into the daemon.
#pragma once

#include <optional>
#include <string>

#include "modules/Module"
#include "modules/module_host.h"
#include "service/service_access.h"

// What VestradModule::configVal takes from other processes.
struct SettingsAnswers {
    bool versionAnswered = false;  // the service's product version, when it gave one
    std::string version;           // UTF-8
    bool secure = false;           // the secure-mode decision
};

// Carries the daemon's own settings and applies them in configVal.
class VestradModule : public Module {
  public:
    explicit VestradModule(vd::ServiceAccess& service) : service_(service) {}

    // Every call to the controlling service that configVal needs, in its
    // order: tells the service whether to notify (after `values`), asks for
    // the product version when "Json ver" exists, decides secure mode. Uses
    // no state of the module, so the host calls it before it takes the
    // lifecycle lock.
    SettingsAnswers askService(moduleConfig& values);
    // The answers the next configVal applies. Without them configVal asks
    // the service itself.
    void takeAnswers(SettingsAnswers answers);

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

  private:
    vd::ServiceAccess& service_;
    std::optional<SettingsAnswers> answers_;
};

// The table's handle on `module`: its configVal gets the service's answers
// asked before the lifecycle lock.
HostedModule hostVestradModule(VestradModule* module);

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
