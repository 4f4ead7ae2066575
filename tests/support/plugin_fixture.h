// A reference plug-in as the daemon loads it: the built library copied into
// a temporary device root's "/system/lib64/", opened with dlopen, and its
// module given the host's record (the enable entry) and init. The device
// root is the working folder, as the device's "/" is a plug-in's, and the
// device's tools are found through the environment the daemon passes on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Module"
#include "tests/support/device_root_fixture.h"

namespace vdtest {

class PluginTest : public DeviceRootTest {
  protected:
    void SetUp() override;
    // Destroys the module, which ends a run it still has.
    void TearDown() override;

    // Loads build/lib/plugins/lib_vd_<stem>.so and initialises its module
    // into config_ (a copy of it stays in declared_).
    void load(const std::string& stem);
    // Copies a tool of the build's bin/ into the device's "/system/bin/".
    void installTool(const std::string& name, const std::string& as = "");
    // Sets the current value of the setting `name` in config_.
    void set(const char* name, const std::string& value);
    // The problems configVal reports for config_.
    std::vector<std::string> problems();
    // A value of one setting, and whether configVal reports it.
    struct SettingCase {
        const char* setting;
        const char* value;
        bool problem;
    };
    // For each case, in order: the declared values with that one setting
    // changed; configVal takes it and reports nothing, or refuses it: one
    // (setting, message) pair naming it, and the value the setting was last
    // accepted with (by an earlier case, or as declared) put back.
    void expectProblems(const std::vector<SettingCase>& cases);
    // The current value of the setting `name` in config_; "" when none.
    std::string valueOf(const char* name) const;
    // The settings of config_ as "name:type=value", in declaration order.
    std::vector<std::string> declaredSettings() const;
    // Polls `condition` until it holds (true) or 20 s pass.
    bool eventually(const std::function<bool()>& condition);

    std::unique_ptr<Module> module_;
    Module::moduleConfig config_;
    Module::moduleConfig declared_;
};

}  // namespace vdtest
