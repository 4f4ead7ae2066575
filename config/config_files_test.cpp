#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "config/config_files.h"
#include "host/files.h"
#include "tests/support/config_fixture.h"
#include "tests/support/outside_folder.h"

using namespace vdtest;

namespace {

const char kPath[] = "/sdcard/Tarvik/config.json";
const char kCardFile[] = "/storage/1A2B-3C4D/Tarvik/config.json";

class ConfigFilesTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        installModules({tarvikSettings(), new TestModule("Mod", {{"Count", "int", "1", {}}}),
                        oneTouchModule()});
    }
};

TEST_F(ConfigFilesTest, WithoutACardOnlyThePathIsWritten) {
    EXPECT_TRUE(updateConfigFile(store_, "/sdcard/Other/config.json"));
    EXPECT_EQ(readFile("/sdcard/Other/config.json"), document());
    EXPECT_FALSE(exists(kPath));
}

TEST_F(ConfigFilesTest, TheCardMirrorsTheInternalFileAndTheOtherWayRound) {
    insertCard("1A2B-3C4D", 0777);
    EXPECT_TRUE(updateConfigFile(store_, kPath));
    EXPECT_EQ(readFile(kPath), document());
    EXPECT_EQ(readFile(kCardFile), document());
    setValue("Mod", "Count", "2");
    writeFile(kPath, "old");
    EXPECT_TRUE(updateConfigFile(store_, kCardFile));
    EXPECT_EQ(readFile(kCardFile), document());
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigFilesTest, AFolderThatCannotBeMadeFailsTheUpdate) {
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/Locked", EACCES);
    EXPECT_FALSE(updateConfigFile(store_, "/sdcard/Locked/config.json"));
    EXPECT_NE(logText().find(
                      "Failed to create directory for source path: /sdcard/Locked/config.json"),
              std::string::npos);
    EXPECT_EQ(checkAndCreateConfigFile(store_, "/sdcard/Locked/config.json"), 1);
    EXPECT_NE(logText().find("Failed to create config file path : /sdcard/Locked/config.json, "
                             "error :: Permission denied "),
              std::string::npos);
}

TEST_F(ConfigFilesTest, CheckAndCreateLeavesAnExistingFile) {
    writeFile(kPath, "mine");
    EXPECT_EQ(checkAndCreateConfigFile(store_, kPath), 1);
    EXPECT_EQ(readFile(kPath), "mine");
    EXPECT_EQ(checkAndCreateConfigFile(store_, "/sdcard/New/config.json"), 1);
    EXPECT_EQ(readFile("/sdcard/New/config.json"), document());
}

TEST_F(ConfigFilesTest, SaveFileReplacesTheWholeFileAndReportsAnOpenFailure) {
    writeFile(kPath, std::string(10000, 'z'));
    char text[] = "short";
    saveFile(store_, kPath, text);
    EXPECT_EQ(readFile(kPath), "short");
    host::testing::failCall(host::FileOp::Open, kPath, EACCES);
    saveFile(store_, kPath, text);
    EXPECT_NE(logText().find("Error opening file : /sdcard/Tarvik/config.json errno : 13"),
              std::string::npos);
}

// A full disk must not cut the document: the previous one stays whole.
TEST_F(ConfigFilesTest, AFailedWriteLeavesThePreviousDocumentWhole) {
    insertCard("1A2B-3C4D", 0777);
    ASSERT_TRUE(updateConfigFile(store_, kPath));
    std::string previous = document();
    setValue("Mod", "Count", "7");
    for (host::FileOp op : {host::FileOp::Write, host::FileOp::Sync}) {
        host::testing::clearFaults();
        host::testing::failCall(op, kPath, ENOSPC);
        host::testing::failCall(op, kCardFile, ENOSPC);
        updateConfigFile(store_, kPath);
        EXPECT_EQ(readFile(kPath), previous);
        EXPECT_EQ(readFile(kCardFile), previous);
        EXPECT_EQ(filesIn("/sdcard/Tarvik"), std::vector<std::string>{"config.json"});
    }
    EXPECT_NE(logText().find("E vestrad: saveFile::could not write /sdcard/Tarvik/config.json, the "
                             "previous document stays: No space left on device"),
              std::string::npos);
}

// Links planted at the document's files are neither written through nor
// replaced; each refusal is an error line.
TEST_F(ConfigFilesTest, NoCopyOfTheDocumentIsWrittenThroughALink) {
    vdtest::OutsideFolder outside(root_);
    outside.write("target", "outside");
    insertCard("1A2B-3C4D", 0777);
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    const char* secureCopy =
            "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/config.json";
    for (const char* path : {kPath, kCardFile, secureCopy}) {
        makeDirs(std::string(path).substr(0, std::string(path).rfind('/')));
        ASSERT_EQ(::symlink(outside.file("target").c_str(), hostPath(path).c_str()), 0) << path;
    }
    updateConfigFile(store_, kPath);
    EXPECT_EQ(outside.read("target"), "outside");
    for (const char* path : {kPath, kCardFile}) {
        EXPECT_NE(logText().find(std::string("E vestrad: saveFile::refusing ") + path +
                                 ": Refusing to follow a symbolic link"),
                  std::string::npos)
                << path;
    }
    // The secure copy is made from a file that was itself refused: write the
    // internal file for real and copy it once more.
    ::unlink(hostPath(kPath).c_str());
    char text[] = "{}";
    saveFile(store_, kPath, text);
    EXPECT_EQ(readFile(kPath), "{}");
    EXPECT_EQ(outside.read("target"), "outside");
    EXPECT_NE(logText().find("E vestrad: Error: refusing " + std::string(secureCopy) +
                             ": Refusing to follow a symbolic link"),
              std::string::npos);
}

TEST_F(ConfigFilesTest, SecureModeCopiesEachWriteIntoTheScopedFolder) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    makeDirs("/sdcard/Tarvik");
    makeDirs("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data");
    char text[] = "{}";
    saveFile(store_, kPath, text);
    EXPECT_EQ(
            readFile("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/config.json"),
            "{}");
}

TEST_F(ConfigFilesTest, DefaultPathFollowsTheStorageRoot) {
    EXPECT_EQ(getDefaultConfigFilePath(service_), kPath);
    insertCard("1A2B-3C4D", 0777);
    setProperty("persist.sys.vd.storage_path", "/storage/1A2B-3C4D/");
    EXPECT_EQ(getDefaultConfigFilePath(service_), kCardFile);
}

TEST_F(ConfigFilesTest, ResetAndUpdateKeepsTheRestartFlags) {
    setValue("Mod", "Count", "5");
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        pairLocked("Mod")->restartNeeded = 1;
    }
    resetAndUpdateConfig(store_);
    EXPECT_EQ(value("Mod", "Count"), "1");
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(readFile(kPath), document());
}

}  // namespace
