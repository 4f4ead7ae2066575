#include <gtest/gtest.h>

#include "config/config_reset.h"
#include "logging/debug_singleton.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

class ConfigResetTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        debugSingleton::getInstance().debugLog.store(true);
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        installModules(
                {tarvikSettings(),
                 new TestModule("BTSnoopLogModule", {{"Choose Log Filter", "string", "f", {}}}),
                 new TestModule("Mod", {{"Count", "int", "1", {}}}), oneTouchModule()});
    }
    void TearDown() override {
        debugSingleton::getInstance().debugLog.store(false);
        ConfigTest::TearDown();
    }
};

TEST_F(ConfigResetTest, ReturnsEverySettingToItsDefaultAndForcesThreeDaemonSettings) {
    setValue("BTSnoopLogModule", "Choose Log Filter", "g");
    setValue("Mod", "Count", "9");
    setValue("OneTouchModule", "Select Module", "4");
    setValue("Tarvik Settings", "Enable notifications", "false");
    setValue("Tarvik Settings", "Enable debug logs", "true");
    setValue("Tarvik Settings", "Enable internal sdcard only", "true");
    setValue("Tarvik Settings", "Json ver", "13.0.99.0");
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        entryLocked("Tarvik Settings", "Enable notifications")->defaultValue[0] = 'x';
    }
    resetToDefault(store_);
    EXPECT_EQ(value("BTSnoopLogModule", "Choose Log Filter"), "f");
    EXPECT_EQ(value("Mod", "Count"), "1");
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "0");
    EXPECT_EQ(value("Tarvik Settings", "Enable notifications"), "true");
    EXPECT_EQ(value("Tarvik Settings", "Enable debug logs"), "false");
    EXPECT_EQ(value("Tarvik Settings", "Enable internal sdcard only"), "false");
    EXPECT_EQ(value("Tarvik Settings", "Json ver"), "13.0.99.0");
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        EXPECT_STREQ(entryLocked("Tarvik Settings", "Enable notifications")->defaultValue, "true");
    }
    EXPECT_EQ(property("persist.sys.vd.debug_log"), "false");
    EXPECT_EQ(property("persist.sys.vd.internal_sd"), "false");
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), document());
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
    std::string log = logText();
    // The snoop module was enabled: its stop is asked for (no service here).
    EXPECT_NE(log.find("resetToDefault: Failed to obtain a handle on vd_service"),
              std::string::npos);
    EXPECT_NE(log.find("resetToDefault::finish"), std::string::npos);
}

TEST_F(ConfigResetTest, ADisabledSnoopModuleIsNotStopped) {
    setValue("BTSnoopLogModule", "Enable Module", "false");
    resetToDefault(store_);
    EXPECT_NE(logText().find("resetToDefault: BT Snoop is already disabled"), std::string::npos);
    EXPECT_EQ(value("BTSnoopLogModule", "Enable Module"), "true");
}

}  // namespace
