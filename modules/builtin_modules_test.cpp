#include "modules/builtin_modules.h"
#include "base/utf8_text.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "logging/debug_singleton.h"
#include "service/service_access.h"
#include "service/transaction_codes.h"
#include "storage/secure_mode.h"
#include "tests/support/config_fixture.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

using Config = Module::moduleConfig;

// The host's record before init.
Config hostRecord(Module& module) {
    Config config{};
    config.name = module.getName();
    // Declared through the module's own operation, as HostedModule::declareEnableEntry does, so
    // init meets the record it would get from the host.
    module.addConfigBoolean(config, "Enable Module", "true");
    return config;
}

// Flattens the entries, in order, to name:type=default/current, then a comma before each list
// choice and a semicolon at the end. One string comparison then covers order, types and both
// values, and also catches an extra or missing entry.
std::string describe(const Config& config) {
    std::string text;
    for (const auto& entry : config.configs) {
        text += std::string(entry.name) + ":" + entry.type + "=" + entry.defaultValue + "/" +
                entry.currentValue;
        for (const char* choice : entry.list)
            text += std::string(",") + choice;
        text += ";";
    }
    return text;
}

// Returns a reference into the record itself, so a write through it is what configVal reads later.
// An unknown name fails the test but does not stop it, so something must still be returned: the
// first entry, which requires a record that is not empty.
Module::config& entry(Config& config, const char* name) {
    for (auto& e : config.configs) {
        if (strcmp(e.name, name) == 0)
            return e;
    }
    ADD_FAILURE() << "no entry " << name;
    return config.configs.front();
}

class BuiltinModulesTest : public vdtest::DeviceRootTest {};

TEST_F(BuiltinModulesTest, IdentityOfTheBuiltInModules) {
    VestradModule vestrad(service_);
    OneTouchModule oneTouch;
    EXPECT_STREQ(vestrad.getName(), "Tarvik Settings");
    EXPECT_STREQ(vestrad.getVersion(), "13.0.0.0");
    EXPECT_STREQ(oneTouch.getName(), "OneTouchModule");
    EXPECT_STREQ(oneTouch.getVersion(), "13.0.1.0");
    // The same pointers on every call.
    EXPECT_EQ(vestrad.getName(), vestrad.getName());
    EXPECT_EQ(oneTouch.getVersion(), oneTouch.getVersion());
    EXPECT_EQ(vestrad.ltsConfig, nullptr);
}

TEST_F(BuiltinModulesTest, VestradModuleReplacesTheHostEntryWithItsSettings) {
    VestradModule module(service_);
    Config config = hostRecord(module);
    EXPECT_EQ(module.init(config), 0);
    EXPECT_EQ(describe(config),
              "Enable notifications:boolean=true/true;"
              "Enable debug logs:boolean=false/false;"
              "Enable internal sdcard only:boolean=false/false;"
              "Json ver:string=13.0.13.0/13.0.13.0;");
}

TEST_F(BuiltinModulesTest, TheInternalStorageDefaultFollowsItsFlag) {
    setProperty("persist.sys.vd.internal_sd", "true");
    VestradModule module(service_);
    Config config = hostRecord(module);
    module.init(config);
    EXPECT_STREQ(entry(config, "Enable internal sdcard only").defaultValue, "true");
}

TEST_F(BuiltinModulesTest, OneTouchModuleTurnsTheHostEntryOff) {
    OneTouchModule module;
    Config config = hostRecord(module);
    EXPECT_EQ(module.init(config), 0);
    // The host's entry stays in front and turns from true to false: declaring a name again updates
    // the entry instead of adding a second one.
    EXPECT_EQ(describe(config),
              "Enable Module:boolean=false/false;"
              "Select Module:int=0/0;"
              "Enable Log Duration:boolean=false/false;"
              "Log Duration (sec):list=0/0,1800,3600,7200,10800,14400;");
    std::vector<std::string> problems;
    EXPECT_EQ(module.configVal(config, problems), 0);
    EXPECT_TRUE(problems.empty());
}

TEST_F(BuiltinModulesTest, ConfigValAppliesTheSettingsToTheSystem) {
    VestradModule module(service_);
    Config config = hostRecord(module);
    module.init(config);
    strcpy(entry(config, "Enable debug logs").currentValue, "true");
    strcpy(entry(config, "Enable internal sdcard only").currentValue, "true");
    strcpy(entry(config, "Json ver").currentValue, "13.0.14.2");
    bool debugBefore = debugSingleton::getInstance().debugLog.load();
    int lookups = 0;
    serviceLookup_ = [&] {
        ++lookups;
        return vd::ServiceLookup{};
    };

    std::vector<std::string> problems;
    EXPECT_EQ(module.configVal(config, problems), 0);
    EXPECT_TRUE(problems.empty());
    std::string log = logText();
    serviceLookup_ = nullptr;

    // Debug logs: stored for the next start only.
    EXPECT_EQ(property("persist.sys.vd.debug_log"), "true");
    EXPECT_STREQ(entry(config, "Enable debug logs").defaultValue, "true");
    EXPECT_EQ(debugSingleton::getInstance().debugLog.load(), debugBefore);
    // Internal storage only: the flag and the property at once.
    EXPECT_TRUE(debugSingleton::getInstance().internalSd.load());
    EXPECT_EQ(property("persist.sys.vd.internal_sd"), "true");
    EXPECT_STREQ(entry(config, "Enable internal sdcard only").defaultValue, "true");
    // Without the service "Json ver" keeps its value, now the default too.
    EXPECT_STREQ(entry(config, "Json ver").currentValue, "13.0.14.2");
    EXPECT_STREQ(entry(config, "Json ver").defaultValue, "13.0.14.2");
    // The secure-mode mirror follows the decision, not a setting.
    bool secure = isTarvikSecureModeEnabled(service_);
    EXPECT_EQ(debugSingleton::getInstance().copeBackupState.load(), secure);
    EXPECT_EQ(property("persist.sys.vd.cope_backup_state"), secure ? "true" : "false");
    // Three lookups find no service: notifications, the version and the
    // secure-mode decision (which asks whether the device is in COPE mode).
    // The thread says once that the service is away.
    EXPECT_EQ(lookups, 3);
    size_t first = log.find("E vestrad: Failed to obtain a handle on vd_service");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("E vestrad: Failed to obtain a handle on vd_service", first + 1),
              std::string::npos);
}

TEST_F(BuiltinModulesTest, ConfigValWritesFalseTexts) {
    setProperty("persist.sys.vd.internal_sd", "true");
    VestradModule module(service_);
    Config config = hostRecord(module);
    module.init(config);
    strcpy(entry(config, "Enable internal sdcard only").currentValue, "TRUE");  // not "true"
    std::vector<std::string> problems;
    module.configVal(config, problems);
    EXPECT_FALSE(debugSingleton::getInstance().internalSd.load());
    EXPECT_EQ(property("persist.sys.vd.internal_sd"), "false");
    EXPECT_EQ(property("persist.sys.vd.debug_log"), "false");
    EXPECT_STREQ(entry(config, "Enable internal sdcard only").currentValue, "false");
}

TEST_F(BuiltinModulesTest, ConfigValSkipsSettingsThatAreMissing) {
    VestradModule module(service_);
    Config config{};
    config.name = module.getName();
    std::vector<std::string> problems;
    EXPECT_EQ(module.configVal(config, problems), 0);
    EXPECT_TRUE(config.configs.empty());
    EXPECT_EQ(property("persist.sys.vd.debug_log", "unset"), "unset");
    EXPECT_EQ(property("persist.sys.vd.internal_sd", "unset"), "unset");
    // The secure-mode mirror is written in any case.
    EXPECT_NE(property("persist.sys.vd.cope_backup_state", "unset"), "unset");
}

class VestradModuleServiceTest : public BuiltinModulesTest {
  protected:
    void SetUp() override {
        BuiltinModulesTest::SetUp();
        ASSERT_TRUE(peer_.start());
        config_ = hostRecord(module_);
        module_.init(config_);
    }
    void apply() {
        std::vector<std::string> problems;
        EXPECT_EQ(module_.configVal(config_, problems), 0);
        EXPECT_TRUE(problems.empty());
    }
    vdtest::FakePeer peer_;
    VestradModule module_{service_};
    Config config_;
};

TEST_F(VestradModuleServiceTest, NotificationsFollowTheSetting) {
    for (const char* value : {"true", "false", "TRUE"}) {
        SCOPED_TRACE(value);
        strcpy(entry(config_, "Enable notifications").currentValue, value);
        // Requests pile up in the peer. Without clearing, the second round would count two, and
        // index 0 would still be the first round's request.
        peer_.clearRequests();
        apply();
        ASSERT_EQ(peer_.count(vdcode::enableNotification), 1u);
        vdtest::RequestReader reader(peer_.request(vdcode::enableNotification, 0));
        // The setting travels as a 32-bit integer: 1 for the exact text "true", 0 for both "false"
        // and "TRUE".
        EXPECT_EQ(reader.int32(), strcmp(value, "true") == 0 ? 1 : 0);
        EXPECT_TRUE(reader.ok());
    }
}

TEST_F(VestradModuleServiceTest, TheJsonVersionComesFromTheService) {
    peer_.setTarvikVersion("13.0.15.39");
    apply();
    EXPECT_STREQ(entry(config_, "Json ver").defaultValue, "13.0.15.39");
    EXPECT_STREQ(entry(config_, "Json ver").currentValue, "13.0.15.39");
    EXPECT_EQ(peer_.count(vdcode::getTarvikVersion), 1u);
    EXPECT_EQ(logText().find("Failed to obtain a handle on vd_service"), std::string::npos);
}

TEST_F(VestradModuleServiceTest, AFailedVersionQueryKeepsTheCurrentValue) {
    const std::vector<std::pair<const char*, android::Parcel>> failures = {
            {"a refusing status word", vdtest::reply::statusNarrow("13.0.99.0", 1)},
            {"an exception", vdtest::reply::exception()},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.first);
        peer_.setReply(vdcode::getTarvikVersion, failure.second);
        // Also differs from the default set by init, so the first round shows the current value
        // being copied to the default.
        strcpy(entry(config_, "Json ver").currentValue, "13.0.14.2");
        apply();
        EXPECT_STREQ(entry(config_, "Json ver").defaultValue, "13.0.14.2");
        EXPECT_STREQ(entry(config_, "Json ver").currentValue, "13.0.14.2");
    }
}

TEST_F(VestradModuleServiceTest, AVersionOfAnyLengthStaysInItsBuffer) {
    peer_.setTarvikVersion(std::string(5000, '9'));
    apply();
    // Of the 5000 bytes 4095 remain, since the last byte of the 4096-byte buffer holds the
    // terminator.
    EXPECT_EQ(strlen(entry(config_, "Json ver").currentValue), 4095u);
    EXPECT_EQ(strlen(entry(config_, "Json ver").defaultValue), 4095u);
}

// The service's narrow strings carry one byte per unit: a Latin-1 "é" is
// the byte 0xE9, which the document could not be serialised with.
TEST_F(VestradModuleServiceTest, ALatin1VersionIsStoredAsUtf8) {
    peer_.setTarvikVersion("13.0 Caf\xe9");
    apply();
    // The single byte 0xE9 has become the two bytes 0xC3 0xA9.
    EXPECT_STREQ(entry(config_, "Json ver").currentValue, "13.0 Caf\xc3\xa9");
    EXPECT_STREQ(entry(config_, "Json ver").defaultValue, "13.0 Caf\xc3\xa9");

    // Long enough to be cut: the cut lands between two characters.
    peer_.setTarvikVersion(std::string(3000, '\xe9'));
    apply();
    const char* value = entry(config_, "Json ver").currentValue;
    // 3000 characters become 6000 bytes in UTF-8. A cut at 4095 would split the 2048th character,
    // so 2047 whole ones remain: 4094 bytes.
    EXPECT_EQ(strlen(value), 4094u);
    EXPECT_TRUE(vd::isValidUtf8(value, strlen(value)));
}

}  // namespace
