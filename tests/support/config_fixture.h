// Test modules and a module table for the configuration's tests.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "config/config_store.h"
#include "modules/Module"
#include "modules/module_table.h"
#include "tests/support/device_root_fixture.h"

namespace vdtest {

// One declared setting. A "list" setting starts at "0" and `value` is ignored.
struct Setting {
    const char* name;
    const char* type;
    const char* value;
    std::vector<const char*> list;
};

// A module that declares the given settings in init and counts its calls.
class TestModule : public Module {
  public:
    TestModule(const char* name, std::vector<Setting> settings, bool keepEnable = true);

    int shouldLoad() override { return 0; }
    int init(moduleConfig& config) override;
    int start(moduleConfig config) override;
    int systemTimeChange() override { return 0; }
    int prestop() override;
    int stop() override;
    const char* getName() override { return name_; }
    const char* getVersion() override { return "13.0.9.9"; }
    int configVal(moduleConfig& config, std::vector<std::string>& problems) override;
    int logcatEOFStatus() override { return 0; }

    std::atomic<int> starts{0};
    std::atomic<int> prestops{0};
    std::atomic<int> stops{0};
    std::atomic<int> configVals{0};
    // Value of the first setting as seen by the last start.
    std::string startedWith;

  private:
    const char* name_;
    std::vector<Setting> settings_;
    bool keepEnable_;
};

// The daemon's own module as declared at start-up (no "Enable Module").
TestModule* tarvikSettings();
// The OneTouch module as declared at start-up.
TestModule* oneTouchModule();

// A device root with the daemon's state of its own: the test's service
// access, a module table and a configuration store on it. Every case starts
// with an empty table.
// Fills `table` as the host does: every module gets "Enable Module" = "true",
// then its init. Replaces any earlier table. The modules are kept for the
// life of the process.
void installModules(ModuleTable& table, const std::vector<TestModule*>& modules);

class ConfigTest : public DeviceRootTest {
  protected:
    // installModules on the test's table.
    void installModules(const std::vector<TestModule*>& modules) {
        vdtest::installModules(table_, modules);
    }

    // Entry of a module in the table, or null. The ...Locked forms are for a
    // caller that holds configMutex already.
    Module::config* entry(const char* module, const char* setting);
    modulePair* pair(const char* module);
    Module::config* entryLocked(const char* module, const char* setting)
            REQUIRES(table_.configMutex);
    modulePair* pairLocked(const char* module) REQUIRES(table_.configMutex);
    // The current value of an entry ("" when missing).
    std::string value(const char* module, const char* setting);
    void setValue(const char* module, const char* setting, const std::string& value);
    std::vector<int> restartFlags();
    void clearRestartFlags();

    // getConfig() as a string ("" for null).
    std::string document();

    ModuleTable table_{service_};
    ConfigStore store_{table_};
};

// A zero-terminated, writable copy of `text`, as the operations take it.
std::vector<char> cText(const std::string& text);

// A setting object in the serialised form.
std::string settingJson(const std::string& name, const std::string& type, const std::string& value,
                        const std::vector<std::string>& list = {});
std::string moduleJson(const std::string& name, const std::vector<std::string>& settings);
std::string documentJson(const std::vector<std::string>& modules);

// Replaces the first occurrence of `from` in `text`.
std::string replaced(std::string text, const std::string& from, const std::string& to);

}  // namespace vdtest
