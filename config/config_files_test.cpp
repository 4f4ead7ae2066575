#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/config_files.h"
#include "host/files.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

const char kPath[] = "/sdcard/Tarvik/config.json";
const char kCardFile[] = "/storage/1A2B-3C4D/Tarvik/config.json";

class ConfigFilesTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        installModules({tarvikSettings(), new TestModule("Mod", {{"Count", "int", "1", {}}}),
                        oneTouchModule()});
    }
    void insertCard() {
        makeDirs("/storage/1A2B-3C4D");
        ASSERT_EQ(::chmod(hostPath("/storage/1A2B-3C4D").c_str(), 0777), 0);
    }
};

TEST_F(ConfigFilesTest, WithoutACardOnlyThePathIsWritten) {
    EXPECT_TRUE(updateConfigFile("/sdcard/Other/config.json"));
    EXPECT_EQ(readFile("/sdcard/Other/config.json"), document());
    EXPECT_FALSE(exists(kPath));
}

TEST_F(ConfigFilesTest, TheCardMirrorsTheInternalFileAndTheOtherWayRound) {
    insertCard();
    EXPECT_TRUE(updateConfigFile(kPath));
    EXPECT_EQ(readFile(kPath), document());
    EXPECT_EQ(readFile(kCardFile), document());
    setValue("Mod", "Count", "2");
    writeFile(kPath, "old");
    EXPECT_TRUE(updateConfigFile(kCardFile));
    EXPECT_EQ(readFile(kCardFile), document());
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigFilesTest, AFolderThatCannotBeMadeFailsTheUpdate) {
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/Locked", EACCES);
    EXPECT_FALSE(updateConfigFile("/sdcard/Locked/config.json"));
    EXPECT_NE(logText().find(
                      "Failed to create directory for source path: /sdcard/Locked/config.json"),
              std::string::npos);
    EXPECT_EQ(checkAndCreateConfigFile("/sdcard/Locked/config.json"), 1);
    EXPECT_NE(logText().find("Failed to create config file path : /sdcard/Locked/config.json, "
                             "error :: Permission denied "),
              std::string::npos);
}

TEST_F(ConfigFilesTest, CheckAndCreateLeavesAnExistingFile) {
    writeFile(kPath, "mine");
    EXPECT_EQ(checkAndCreateConfigFile(kPath), 1);
    EXPECT_EQ(readFile(kPath), "mine");
    EXPECT_EQ(checkAndCreateConfigFile("/sdcard/New/config.json"), 1);
    EXPECT_EQ(readFile("/sdcard/New/config.json"), document());
}

TEST_F(ConfigFilesTest, SaveFileReplacesTheWholeFileAndReportsAnOpenFailure) {
    writeFile(kPath, std::string(10000, 'z'));
    char text[] = "short";
    saveFile(kPath, text);
    EXPECT_EQ(readFile(kPath), "short");
    host::testing::failCall(host::FileOp::Fopen, kPath, EACCES);
    saveFile(kPath, text);
    EXPECT_NE(logText().find("Error opening file : /sdcard/Tarvik/config.json errno : 13"),
              std::string::npos);
}

TEST_F(ConfigFilesTest, SecureModeCopiesEachWriteIntoTheScopedFolder) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    makeDirs("/sdcard/Tarvik");
    makeDirs("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data");
    char text[] = "{}";
    saveFile(kPath, text);
    EXPECT_EQ(
            readFile("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/config.json"),
            "{}");
}

TEST_F(ConfigFilesTest, DefaultPathFollowsTheStorageRoot) {
    EXPECT_EQ(getDefaultConfigFilePath(), kPath);
    insertCard();
    setProperty("persist.sys.vd.storage_path", "/storage/1A2B-3C4D/");
    EXPECT_EQ(getDefaultConfigFilePath(), kCardFile);
}

TEST_F(ConfigFilesTest, ResetAndUpdateKeepsTheRestartFlags) {
    setValue("Mod", "Count", "5");
    {
        vd::LockGuard<vd::Mutex> lock(configMutex);
        pairLocked("Mod")->restartNeeded = 1;
    }
    resetAndUpdateConfig();
    EXPECT_EQ(value("Mod", "Count"), "1");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(readFile(kPath), document());
}

}  // namespace
