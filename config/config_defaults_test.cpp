
#include <gtest/gtest.h>
#include <unistd.h>

#include "config/config_defaults.h"
#include "config/config_loader.h"
#include "modules/run_state.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

const char kPath[] = "/sdcard/Tarvik/config.json";
// Has no trailing slash: the tests add one for the storage property and append file paths that
// begin with a slash.
const char kCard[] = "/storage/1A2B-3C4D";

class ConfigDefaultsTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        installModules({tarvikSettings(),
                        new TestModule("QxdmModule",
                                       {{"Log Path", "string", "/sdcard/Tarvik/qxdm/logs/", {}}}),
                        new TestModule("LogcatModule", {{"Main log filter", "string", "", {}},
                                                        {"Other filter", "string", "", {}}}),
                        oneTouchModule()});
    }
    void TearDown() override {
        table_.runState.reset(kStopped);
        ConfigTest::TearDown();
    }
};

// Also while no root was ever remembered: a device that has not written the
// storage path yet stores on the internal root, where the folder fits.
TEST_F(ConfigDefaultsTest, AFittingFolderChangesNothing) {
    table_.runState.reset(kRunning);
    for (bool remembered : {true, false}) {
        SCOPED_TRACE(remembered ? "storage path /sdcard/" : "storage path never written");
        if (!remembered) {
            ASSERT_EQ(::unlink(hostPath("/dev/__properties__/persist.sys.vd.storage_path").c_str()),
                      0);
        }
        EXPECT_FALSE(updateConfigDefault(store_, false));
        EXPECT_EQ(value("QxdmModule", "Log Path"), "/sdcard/Tarvik/qxdm/logs/");
        EXPECT_FALSE(exists(kPath));
        EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
    }
}

TEST_F(ConfigDefaultsTest, ChangedMarksEveryModuleWhileRunningAndRewrites) {
    table_.runState.reset(kRunning);
    EXPECT_TRUE(updateConfigDefault(store_, true));
    EXPECT_EQ(restartFlags(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigDefaultsTest, ACorrectionMarksThatModuleAndTheLaterOnes) {
    table_.runState.reset(kRunning);
    setValue("QxdmModule", "Log Path", "/sdcard/Android/data/com.zentrik.tarvik/x/");
    updateConfigDefault(store_, false);
    EXPECT_EQ(value("QxdmModule", "Log Path"), "/sdcard/Tarvik/qxdm/logs/");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigDefaultsTest, StoppedCorrectsWithoutMarking) {
    setValue("QxdmModule", "Log Path", "/sdcard/Tarvik/../../etc/");
    EXPECT_TRUE(updateConfigDefault(store_, false));
    EXPECT_EQ(value("QxdmModule", "Log Path"), "/sdcard/Tarvik/qxdm/logs/");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ConfigDefaultsTest, SecureModeMovesFoldersIntoTheScopedFolder) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    updateConfigDefault(store_, false);
    EXPECT_EQ(value("QxdmModule", "Log Path"),
              "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/qxdm/logs/");
}

TEST_F(ConfigDefaultsTest, LongLogcatFiltersAreShortened) {
    std::string fits = std::string(3990, 'a') + " bcdefghi";  // 3999 characters
    setValue("LogcatModule", "Main log filter", fits);
    setValue("LogcatModule", "Other filter", std::string(5000, 'o'));
    updateConfigDefault(store_, false);
    EXPECT_EQ(value("LogcatModule", "Main log filter"), fits);
    EXPECT_FALSE(exists(kPath));
    // 4000 characters and more: cut at the last separator before position 4000.
    std::string tooLong = std::string(3000, 'a') + "," + std::string(999, 'b') + " c";
    setValue("LogcatModule", "Main log filter", tooLong);
    updateConfigDefault(store_, false);
    EXPECT_TRUE(value("LogcatModule", "Main log filter") == tooLong.substr(0, 3000));
    EXPECT_TRUE(value("LogcatModule", "Other filter") == std::string(4095, 'o'));  // no filter
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigDefaultsTest, TheCardRootCorrectsInternalFoldersAndMirrorsTheFile) {
    insertCard("1A2B-3C4D", 0777);
    setProperty("persist.sys.vd.storage_path", std::string(kCard) + "/");
    updateConfigDefault(store_, false);
    EXPECT_EQ(value("QxdmModule", "Log Path"), std::string(kCard) + "/Tarvik/qxdm/logs/");
    EXPECT_EQ(readFile(std::string(kCard) + "/Tarvik/config.json"), document());
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigDefaultsTest, InternalOnlyLoggingLeavesTheCardFileAlone) {
    insertCard("1A2B-3C4D", 0777);
    setProperty("persist.sys.vd.storage_path", std::string(kCard) + "/");
    setProperty("persist.sys.vd.internal_sd", "true");
    setValue("QxdmModule", "Log Path", "/storage/9999-0000/Tarvik/");
    updateConfigDefault(store_, false);
    EXPECT_EQ(value("QxdmModule", "Log Path"), "/sdcard/Tarvik/qxdm/logs/");
    EXPECT_TRUE(exists(kPath));
    // The internal file's mirror on the card is still written by updateConfigFile.
    EXPECT_EQ(readFile(std::string(kCard) + "/Tarvik/config.json"), document());
}

}  // namespace
