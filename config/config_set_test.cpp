#include <gtest/gtest.h>

#include "config/config_set.h"
#include "modules/module_restart.h"
#include "modules/run_state.h"
#include "tests/support/config_fixture.h"
#include "tests/support/log_order.h"

using namespace vdtest;

namespace {

class ConfigSetTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        enabled_ = new TestModule("Alpha", {{"Count", "int", "1", {}}});
        disabled_ = new TestModule("Beta", {{"Text", "string", "b", {}}});
        installModules({tarvikSettings(), enabled_, disabled_, oneTouchModule()});
        setValue("Beta", "Enable Module", "false");
        base_ = document();
    }
    void TearDown() override {
        table_.runState.reset(kStopped);
        ConfigTest::TearDown();
    }

    // True when the change asks its caller for a restart.
    bool set(const std::string& text) {
        std::vector<char> buffer = cText(text);
        return setConfig(store_, buffer.data());
    }

    TestModule* enabled_;
    TestModule* disabled_;
    std::string base_;
};

TEST_F(ConfigSetTest, AppliesSavesAndLeavesTheRestartToItsCaller) {
    table_.runState.reset(kRunning);
    EXPECT_TRUE(set(replaced(base_, "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                             "\"Count\", \"type\": \"int\", \"value\": \"7\"")));
    EXPECT_EQ(value("Alpha", "Count"), "7");
    EXPECT_EQ(enabled_->starts.load(), 0);
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 1, 0, 0}));
    restartModulesWhileRunning(table_);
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
    // Both changes are made after base_ was taken, so the received text still holds "b" for Beta,
    // while OneTouchModule can return to "0" through the reset alone.
    setValue("Beta", "Text", "changed before");
    setValue("OneTouchModule", "Select Module", "5");
    // OneTouchModule comes last in the document, so cutting at its separator and adding "}" leaves
    // valid JSON with three modules instead of four.
    size_t touch = base_.find(", \"OneTouchModule\": ");
    std::string fewer =
            replaced(base_.substr(0, touch) + "}", "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                     "\"Count\", \"type\": \"int\", \"value\": \"9\"");
    set(fewer);
    EXPECT_NE(logText().find("The number of elements in the recived Json string is not equal to "
                             "the number sent"),
              std::string::npos);
    // The reset first puts Count back to 1; the received 9 is then applied on top.
    EXPECT_EQ(value("Alpha", "Count"), "9");
    EXPECT_EQ(value("Beta", "Text"), "b");
    EXPECT_EQ(value("Beta", "Enable Module"), "false");        // received
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "0");  // missing: its default
    std::string file = readFile("/sdcard/Tarvik/config.json");
    EXPECT_NE(file.find("\"OneTouchModule\": "), std::string::npos);
    EXPECT_EQ(file, document());
}

// A document that did not arrive (a failed exchange reads "Error", a broken
// one nothing) or that is no UTF-8 JSON is refused: nothing is reset.
TEST_F(ConfigSetTest, ADocumentThatDidNotArriveOrIsNoUtf8JsonChangesNothing) {
    setValue("Alpha", "Count", "5");
    // A marker instead of a real document: a rewrite of the file would replace this text.
    writeFile("/sdcard/Tarvik/config.json", "stored");
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
            {"cut short", "{\"Alpha\": ", "error: on line 1: "},
            {"a failed exchange", "Error", "error: on line 1: '[' or '{' expected near 'Error'"},
            {"nothing", "", "error: on line 1: '[' or '{' expected near end of file"},
            {"Latin-1", replaced(base_, "\"value\": \"b\"", "\"value\": \"Caf\xe9\""),
             "error: on line 1: unable to decode byte 0xe9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log grows from case to case, so the count is compared with the one taken just before
        // the call.
        size_t before = occurrences(logText(), "setConfig::no document to apply");
        set(c.text);
        EXPECT_EQ(value("Alpha", "Count"), "5");
        EXPECT_EQ(value("Beta", "Text"), "b");
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "stored");
        EXPECT_NE(logText().find(std::string("E vestrad: ") + c.reason), std::string::npos);
        EXPECT_EQ(occurrences(logText(), "setConfig::no document to apply"), before + 1);
    }
    EXPECT_EQ(logText().find("resetAndUpdateConfig"), std::string::npos);
}

TEST_F(ConfigSetTest, StopsWhenTheDefaultsThemselvesDoNotValidate) {
    // The document "{}" does not fit a table of one module, so the reset replaces 6 with the
    // default "+5". That default fails validation too, and setConfig gives up before it applies
    // anything.
    installModules({new TestModule("Odd", {{"Count", "int", "+5", {}}})});
    setValue("Odd", "Count", "6");
    set("{}");
    EXPECT_NE(logText().find("There was an error with the loaded config.  Staying with current "
                             "known settings"),
              std::string::npos);
    EXPECT_EQ(value("Odd", "Count"), "+5");
}

}  // namespace
