#include <gtest/gtest.h>

#include "config/config_set.h"
#include "modules/module_restart.h"
#include "modules/run_state.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

class ConfigSetTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        enabled_ = new TestModule("Alpha", {{"Count", "int", "1", {}}});
        disabled_ = new TestModule("Beta", {{"Text", "string", "b", {}}});
        installModules({tarvikSettings(), enabled_, disabled_, oneTouchModule()});
        setValue("Beta", "Enable Module", "false");
        base_ = document();
    }
    void TearDown() override {
        runState.store(kStopped);
        DeviceRootTest::TearDown();
    }

    // True when the change asks its caller for a restart.
    bool set(const std::string& text) {
        std::vector<char> buffer = cText(text);
        return setConfig(buffer.data());
    }

    TestModule* enabled_;
    TestModule* disabled_;
    std::string base_;
};

TEST_F(ConfigSetTest, AppliesSavesAndLeavesTheRestartToItsCaller) {
    runState.store(kRunning);
    EXPECT_TRUE(set(replaced(base_, "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                             "\"Count\", \"type\": \"int\", \"value\": \"7\"")));
    EXPECT_EQ(value("Alpha", "Count"), "7");
    EXPECT_EQ(enabled_->starts.load(), 0);
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 1, 0, 0}));
    restartModulesWhileRunning();
    EXPECT_EQ(enabled_->starts.load(), 1);
    EXPECT_EQ(enabled_->stops.load(), 1);
    EXPECT_EQ(enabled_->startedWith, "true");
    EXPECT_EQ(disabled_->starts.load(), 0);
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), document());
    EXPECT_EQ(property("persist.sys.vd.storage_path"), "/sdcard/");
    EXPECT_GT(enabled_->configVals.load(), 0);
}

TEST_F(ConfigSetTest, InternalStorageChangeMarksEveryEnabledModule) {
    set(replaced(base_,
                 "\"Enable internal sdcard only\", \"type\": \"boolean\", \"value\": \"false\"",
                 "\"Enable internal sdcard only\", \"type\": \"boolean\", \"value\": \"true\""));
    // Stopped: the flags wait for the next restart. Tarvik Settings changed
    // its own value; of the others only the enabled Alpha is marked.
    EXPECT_EQ(restartFlags(), (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(ConfigSetTest, ADocumentWithAModuleFewerResetsThenAppliesWhatFits) {
    setValue("Beta", "Text", "changed before");
    setValue("OneTouchModule", "Select Module", "5");
    size_t touch = base_.find(", \"OneTouchModule\": ");
    std::string fewer =
            replaced(base_.substr(0, touch) + "}", "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                     "\"Count\", \"type\": \"int\", \"value\": \"9\"");
    set(fewer);
    EXPECT_NE(logText().find("The number of elements in the recived Json string is not equal to "
                             "the number sent"),
              std::string::npos);
    EXPECT_EQ(value("Alpha", "Count"), "9");
    EXPECT_EQ(value("Beta", "Text"), "b");
    EXPECT_EQ(value("Beta", "Enable Module"), "false");        // received
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "0");  // missing: its default
    std::string file = readFile("/sdcard/Tarvik/config.json");
    EXPECT_NE(file.find("\"OneTouchModule\": "), std::string::npos);
    EXPECT_EQ(file, document());
}

TEST_F(ConfigSetTest, TextThatIsNotJsonLeavesTheDefaults) {
    setValue("Alpha", "Count", "5");
    set("{\"Alpha\": ");
    EXPECT_EQ(value("Alpha", "Count"), "1");
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), document());
}

TEST_F(ConfigSetTest, StopsWhenTheDefaultsThemselvesDoNotValidate) {
    installModules({new TestModule("Odd", {{"Count", "int", "+5", {}}})});
    setValue("Odd", "Count", "6");
    set("{}");
    EXPECT_NE(logText().find("There was an error with the loaded config.  Staying with current "
                             "known settings"),
              std::string::npos);
    EXPECT_EQ(value("Odd", "Count"), "+5");
}

}  // namespace
