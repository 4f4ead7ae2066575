#include <errno.h>
#include <jansson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "config/config_files.h"
#include "config/config_loader.h"
#include "host/files.h"
#include "modules/module_restart.h"
#include "modules/run_state.h"
#include "storage/file_read.h"
#include "tests/support/config_fixture.h"
#include "tests/support/outside_folder.h"

using namespace vdtest;

namespace {

const char kPath[] = "/sdcard/Tarvik/config.json";

class ConfigLoaderTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        alpha_ = new TestModule("Alpha", {{"Count", "int", "1", {}}, {"Text", "string", "a", {}}});
        beta_ = new TestModule("Beta", {{"Text", "string", "b", {}}});
        installModules({tarvikSettings(), alpha_, beta_, oneTouchModule()});
    }
    void TearDown() override {
        table_.runState.reset(kStopped);
        ConfigTest::TearDown();
    }

    // The file holds one member per module of the table.
    void expectWholeFile() {
        std::string text = readFile(kPath);
        json_t* root = json_loads(text.c_str(), 0, nullptr);
        ASSERT_NE(root, nullptr) << text;
        // One for each module installed in SetUp; a test that installs another number of modules
        // cannot use this check.
        EXPECT_EQ(json_object_size(root), 4u);
        json_decref(root);
        EXPECT_EQ(text, document());
    }

    // Kept so that tests can read the start and prestop counts of these two modules.
    TestModule* alpha_;
    TestModule* beta_;
};

TEST_F(ConfigLoaderTest, FirstStartCreatesTheFileFromTheTable) {
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 0);
    expectWholeFile();
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ConfigLoaderTest, AChangedValueIsTakenAndTheFileRewritten) {
    writeFile(kPath, replaced(document(), "\"value\": \"a\"", "\"value\": \"edited\""));
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(value("Alpha", "Text"), "edited");
    expectWholeFile();
}

TEST_F(ConfigLoaderTest, ChangesAskTheCallerForARestart) {
    table_.runState.reset(kRunning);
    writeFile(kPath, replaced(document(), "\"value\": \"a\"", "\"value\": \"edited\""));
    ConfigLoad load = loadConfigFile(store_, kPath);
    EXPECT_EQ(load.result, 1);
    EXPECT_TRUE(load.restartNeeded);
    // The caller restarts; the corrections after a change marked every module
    // from the changed one on.
    EXPECT_EQ(alpha_->starts.load(), 0);
    restartModulesWhileRunning(table_);
    EXPECT_EQ(alpha_->starts.load(), 1);
    EXPECT_EQ(alpha_->prestops.load(), 1);
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
}

struct BadFile {
    const char* what;
    std::string text;
};

TEST_F(ConfigLoaderTest, UnusableFilesReturnEveryValueToItsDefault) {
    std::string good = document();
    size_t beta = good.find(", \"Beta\": ");
    size_t touch = good.find(", \"OneTouchModule\": ");
    const BadFile files[] = {
            {"not JSON", "not json at all"},
            {"empty", ""},
            {"truncated", good.substr(0, good.size() / 2)},
            {"a module missing", good.substr(0, beta) + good.substr(touch)},
            {"a top-level array", "[]"},
    };
    for (const BadFile& f : files) {
        SCOPED_TRACE(f.what);
        setValue("Alpha", "Text", "live");
        writeFile(kPath, f.text);
        EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
        EXPECT_EQ(value("Alpha", "Text"), "a");
        expectWholeFile();
    }
    EXPECT_NE(logText().find("config file load failed, load again"), std::string::npos);
}

// The repair keeps what failed to load, byte for byte, as "config.json.bad"
// (replacing an older one), and says where the parser stopped.
TEST_F(ConfigLoaderTest, AFileThatFailsToLoadIsKeptAsBadAndItsFaultLogged) {
    std::string broken = replaced(document(), "\"value\": \"a\"", "\"value\": \"a\",,");
    broken.insert(broken.size() / 2, std::string("\0", 1));  // what a text reader would drop
    writeFile("/sdcard/Tarvik/config.json.bad", "an older broken file");
    writeFile(kPath, broken);
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json.bad"), broken);
    expectWholeFile();
    EXPECT_NE(logText().find("E vestrad: makeUpdateConfig::the file is no JSON document: line 1, "
                             "column "),
              std::string::npos);
    EXPECT_NE(logText().find("loadConfigFile::the file that failed to load is kept as "
                             "/sdcard/Tarvik/config.json.bad"),
              std::string::npos);

    // A file that loads leaves the kept one alone.
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 0);
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json.bad"), broken);
}

TEST_F(ConfigLoaderTest, WhatCannotBeKeptIsNotFollowed) {
    vdtest::OutsideFolder outside(root_);
    outside.write("target", "outside");
    makeDirs("/sdcard/Tarvik");
    ASSERT_EQ(::symlink(outside.file("target").c_str(),
                        hostPath("/sdcard/Tarvik/config.json.bad").c_str()),
              0);
    writeFile(kPath, "not json");
    setValue("Alpha", "Text", "live");
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(value("Alpha", "Text"), "a");
    EXPECT_EQ(outside.read("target"), "outside");
    EXPECT_NE(logText().find("E vestrad: loadConfigFile::could not keep the file that failed to "
                             "load as /sdcard/Tarvik/config.json.bad: Refusing to follow a "
                             "symbolic link"),
              std::string::npos);
    expectWholeFile();

    // Without a file there is nothing to keep.
    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 0);
    EXPECT_FALSE(exists("/sdcard/Tarvik/config.json.bad"));
}

// A file larger than any document is not read, but kept and repaired.
TEST_F(ConfigLoaderTest, AnOversizedFileIsRefusedKeptAndRepaired) {
    writeFile(kPath, document());
    ASSERT_EQ(::truncate(hostPath(kPath).c_str(), vd::kMaxFileReaderBytes + 1), 0);
    setValue("Alpha", "Text", "live");
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(value("Alpha", "Text"), "a");
    expectWholeFile();
    struct stat st;
    ASSERT_EQ(::stat(hostPath("/sdcard/Tarvik/config.json.bad").c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), vd::kMaxFileReaderBytes + 1);
    EXPECT_NE(logText().find("E vestrad: fileReader::/sdcard/Tarvik/config.json holds 8388609 "
                             "bytes, more than the 8388608 of any document; not read"),
              std::string::npos);
}

// Neither at boot nor later does a FIFO at the file hold the loader.
TEST_F(ConfigLoaderTest, AFifoAtTheFileIsRefusedWithoutWaiting) {
    makeDirs("/sdcard/Tarvik");
    ASSERT_EQ(::mkfifo(hostPath(kPath).c_str(), 0666), 0);
    setValue("Alpha", "Text", "live");
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(value("Alpha", "Text"), "a");
    EXPECT_NE(logText().find("E vestrad: fileReader::refusing /sdcard/Tarvik/config.json: Not a "
                             "regular file"),
              std::string::npos);
    EXPECT_NE(logText().find("E vestrad: saveFile::refusing /sdcard/Tarvik/config.json: Not a "
                             "regular file"),
              std::string::npos);
    EXPECT_FALSE(exists("/sdcard/Tarvik/config.json.bad"));
}

// A write that fails for want of space leaves the previous document, which
// the next load takes as it is: nothing is reset.
TEST_F(ConfigLoaderTest, AFullDiskLosesNoSetting) {
    setValue("Alpha", "Text", "stored");
    ASSERT_EQ(loadConfigFile(store_, kPath).result, 0);  // the file holds "stored"
    std::string stored = readFile(kPath);
    setValue("Alpha", "Text", "newer");
    host::testing::failCall(host::FileOp::Write, kPath, ENOSPC);
    updateConfigFile(store_, kPath);
    EXPECT_EQ(readFile(kPath), stored);
    host::testing::clearFaults();
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(value("Alpha", "Text"), "stored");
    EXPECT_EQ(logText().find("config file load failed"), std::string::npos);
}

TEST_F(ConfigLoaderTest, ANumberThatIsNoNumberIsCaughtAndRepaired) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    writeFile(kPath, replaced(document(), "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                              "\"Count\", \"type\": \"int\", \"value\": \"lots\""));
    setValue("Alpha", "Text", "live");
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_NE(logText().find("Exception : stoi"), std::string::npos);
    EXPECT_EQ(value("Alpha", "Count"), "1");
    EXPECT_EQ(value("Alpha", "Text"), "a");
    expectWholeFile();
}

TEST_F(ConfigLoaderTest, ASecondMergeThatFailsTooKeepsTheResetValues) {
    // A OneTouch module whose own default is no number: every merge throws.
    TestModule* odd = new TestModule("OneTouchModule", {{"Select Module", "int", "x", {}}});
    installModules({tarvikSettings(), alpha_, odd});
    setValue("Alpha", "Text", "live");
    EXPECT_EQ(loadConfigFile(store_, kPath).result, 1);
    EXPECT_EQ(logCount("Exception : stoi"), 2);
    EXPECT_EQ(value("Alpha", "Text"), "a");
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "x");
    EXPECT_EQ(readFile(kPath), document());
}

TEST_F(ConfigLoaderTest, AnUncreatableFolderTakesTheRepairPathWithoutCrashing) {
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/Locked", EACCES);
    setValue("Alpha", "Text", "live");
    EXPECT_EQ(loadConfigFile(store_, "/sdcard/Locked/config.json").result, 1);
    EXPECT_EQ(value("Alpha", "Text"), "a");
    EXPECT_NE(logText().find("Failed to create config file path : /sdcard/Locked/config.json"),
              std::string::npos);
}

TEST_F(ConfigLoaderTest, NothingToChangeRestartsOnlyAfterACorrection) {
    table_.runState.reset(kRunning);
    ConfigLoad load = loadConfigFile(store_, kPath);
    ASSERT_EQ(load.result, 0);
    EXPECT_FALSE(load.restartNeeded);
    {
        vd::LockGuard<vd::Mutex> lock(table_.configMutex);
        pairLocked("Beta")->restartNeeded = 1;
    }
    LoadOptions corrected;
    corrected.correctedBefore = true;
    load = loadConfigFile(store_, kPath, corrected);
    EXPECT_EQ(load.result, 0);
    EXPECT_TRUE(load.restartNeeded);
    restartModulesWhileRunning(table_);
    EXPECT_EQ(beta_->starts.load(), 1);
    EXPECT_EQ(alpha_->starts.load(), 0);
    // The correction is the caller's: the next load finds nothing to restart.
    EXPECT_FALSE(loadConfigFile(store_, kPath).restartNeeded);
}

}  // namespace
