#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "config/config_update.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

class ConfigUpdateTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        installModules({tarvikSettings(),
                        new TestModule("BTSnoopLogModule",
                                       {{"Log path", "string", "/sdcard/Tarvik/btsnooplog/", {}},
                                        {"Choose Log Filter", "string", "f", {}}}),
                        new TestModule("Mod", {{"Count", "int", "12", {}},
                                               {"Log Path", "string", "/sdcard/Tarvik/", {}}}),
                        oneTouchModule()});
        setValue("BTSnoopLogModule", "Enable Module", "false");
        base_ = document();
    }

    // True when "Enable internal sdcard only" changed.
    bool update(const std::string& text) {
        std::vector<char> buffer = cText(text);
        return updateConfig(store_, buffer.data());
    }

    std::string base_;
};

TEST_F(ConfigUpdateTest, CopiesChangedValuesByPositionAndMarksTheirModules) {
    std::string text = replaced(base_, "\"value\": \"12\"", "\"value\": \"500\"");
    update(text);
    EXPECT_EQ(value("Mod", "Count"), "500");  // no range table here
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_FALSE(store_.snoopChanged.load());
}

TEST_F(ConfigUpdateTest, TakesLogFoldersAsTheyAreInSecureMode) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    // The quotes are part of the pattern, so it matches Mod's folder and not the longer snoop
    // folder.
    update(replaced(base_, "\"/sdcard/Tarvik/\"", "\"/sdcard/elsewhere/\""));
    EXPECT_EQ(value("Mod", "Log Path"), "/sdcard/elsewhere/");
}

TEST_F(ConfigUpdateTest, NotesAnInternalStorageChange) {
    std::string changed = replaced(
            base_, "\"Enable internal sdcard only\", \"type\": \"boolean\", \"value\": \"false\"",
            "\"Enable internal sdcard only\", \"type\": \"boolean\", \"value\": \"true\"");
    EXPECT_TRUE(update(changed));
    // The same value again is no change, nor is a change of another setting.
    EXPECT_FALSE(update(changed));
    EXPECT_FALSE(update(replaced(changed, "\"value\": \"12\"", "\"value\": \"13\"")));
}

TEST_F(ConfigUpdateTest, SnoopEnableSetsTheFlagAndTheNextUpdateClearsIt) {
    std::string enabled =
            replaced(base_, "\"value\": \"false\", \"list\": []}, {\"name\": \"Log path\"",
                     "\"value\": \"true\", \"list\": []}, {\"name\": \"Log path\"");
    update(enabled);
    EXPECT_TRUE(store_.snoopChanged.load());
    EXPECT_EQ(value("BTSnoopLogModule", "Enable Module"), "true");
    update(replaced(enabled, "\"value\": \"12\"", "\"value\": \"13\""));
    EXPECT_FALSE(store_.snoopChanged.load());
}

TEST_F(ConfigUpdateTest, SnoopPathAndFilterChangesSetTheFlag) {
    update(replaced(base_, "/btsnooplog/\"", "/btsnooplog/x/\""));
    EXPECT_TRUE(store_.snoopChanged.load());
    update(replaced(base_, "\"value\": \"f\"", "\"value\": \"g\""));
    EXPECT_TRUE(store_.snoopChanged.load());
}

TEST_F(ConfigUpdateTest, LeavesWhatDoesNotFitItsPlace) {
    // An unquoted 13 is a number and not a string, so the entry keeps 12. The texts below miss in
    // other ways: an empty array, an array at the top, no JSON at all.
    update(replaced(base_, "\"value\": \"12\"", "\"value\": 13"));
    EXPECT_EQ(value("Mod", "Count"), "12");
    update("{\"Mod\": {\"settings\": []}}");
    update("[1, 2]");
    update("not json");
    EXPECT_EQ(document(), base_);
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ConfigUpdateTest, CutsLongValuesAtACharacterBoundary) {
    // 4094 ASCII bytes, then a two-byte character that does not fit.
    std::string longValue = std::string(4094, 'a') + "\xC3\xA9" + "tail";
    update(replaced(base_, "\"/sdcard/Tarvik/\"", "\"" + longValue + "\""));
    // The two-byte character would fill bytes 4095 and 4096. A cut between them would leave a lone
    // 0xC3, which is not valid UTF-8, so the value ends after byte 4094.
    EXPECT_EQ(value("Mod", "Log Path"), std::string(4094, 'a'));
}

}  // namespace
