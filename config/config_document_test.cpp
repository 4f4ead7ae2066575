#include <stdlib.h>

#include <gtest/gtest.h>

#include "config/config_document.h"
#include "config/config_files.h"
#include "config/config_merge.h"
#include "modules/run_state.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

// A fragment without the outer braces, so that a test can join several with a comma and a space.
// Keys stand in the order in which settingObject adds them, and the spaces are those that
// json_dumps writes with no flags.
const char kTarvikDefaults[] =
        "\"Tarvik Settings\": {\"settings\": [{\"name\": \"Enable notifications\", \"type\": "
        "\"boolean\", \"value\": \"true\", \"list\": []}, {\"name\": \"Enable debug logs\", "
        "\"type\": \"boolean\", \"value\": \"false\", \"list\": []}, {\"name\": \"Enable internal "
        "sdcard only\", \"type\": \"boolean\", \"value\": \"false\", \"list\": []}, {\"name\": "
        "\"Json ver\", \"type\": \"string\", \"value\": \"13.0.13.0\", \"list\": []}]}";

// The value is a string whatever the type says, and the choices go into the list array, which
// stays empty for settings without choices.
const char kOneTouchDefaults[] =
        "\"OneTouchModule\": {\"settings\": [{\"name\": \"Enable Module\", \"type\": "
        "\"boolean\", \"value\": \"false\", \"list\": []}, {\"name\": \"Select Module\", "
        "\"type\": \"int\", \"value\": \"0\", \"list\": []}, {\"name\": \"Enable Log "
        "Duration\", \"type\": \"boolean\", \"value\": \"false\", \"list\": []}, {\"name\": "
        "\"Log Duration (sec)\", \"type\": \"list\", \"value\": \"0\", \"list\": [\"1800\", "
        "\"3600\", \"7200\", \"10800\", \"14400\"]}]}";

class ConfigDocumentTest : public vdtest::ConfigTest {};

// Comparing the whole text also catches a changed key order or spacing, which a comparison of
// parsed JSON would miss.
TEST_F(ConfigDocumentTest, BuiltInModulesAreWrittenByteForByte) {
    installModules({tarvikSettings(), oneTouchModule()});
    EXPECT_EQ(document(), std::string("{") + kTarvikDefaults + ", " + kOneTouchDefaults + "}");
}

TEST_F(ConfigDocumentTest, ModulesFollowTableOrderAndEmptySettingsAreAnEmptyArray) {
    // Zeta stands before Alpha to show that names aren't sorted. The false argument leaves out the
    // "Enable Module" setting that Alpha gets, so Zeta has no settings at all.
    installModules({tarvikSettings(), new TestModule("Zeta", {}, false),
                    new TestModule("Alpha", {{"Level", "int", "3", {}}}), oneTouchModule()});
    std::string text = document();
    // The searched text runs from Zeta up to the name of the next module, so it proves the order
    // of the modules as well as their content.
    EXPECT_NE(text.find("\"Zeta\": {\"settings\": []}, \"Alpha\": {\"settings\": [{\"name\": "
                        "\"Enable Module\", \"type\": \"boolean\", \"value\": \"true\", \"list\": "
                        "[]}, {\"name\": \"Level\", \"type\": \"int\", \"value\": \"3\", \"list\": "
                        "[]}]}, \"OneTouchModule\""),
              std::string::npos)
            << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.back(), '}');
}

TEST_F(ConfigDocumentTest, EscapesOnlyQuotesBackslashesAndControlsAndReadsThemBack) {
    TestModule* m = new TestModule("Mod", {{"Text", "string", "x", {}}});
    installModules({m});
    const std::string tricky = "a\"b\\c/d \xC3\xA9\t\x01";
    setValue("Mod", "Text", tricky);
    std::string text = document();
    EXPECT_NE(text.find("\"value\": \"a\\\"b\\\\c/d \xC3\xA9\\t\\u0001\""), std::string::npos)
            << text;
    // The merge takes the escaped text back unchanged.
    setValue("Mod", "Text", "other");
    std::vector<char> buffer = cText(text);
    EXPECT_EQ(makeUpdateConfig(store_, buffer.data(), false), 1);
    EXPECT_EQ(value("Mod", "Text"), tricky);
}

TEST_F(ConfigDocumentTest, BooleansAndListIndexesStayStrings) {
    installModules({oneTouchModule()});
    setValue("OneTouchModule", "Log Duration (sec)", "2");
    std::string text = document();
    EXPECT_EQ(text.find(": true"), std::string::npos);
    // The stored "2" is written as it is; it is not replaced by "7200", the choice at index 2.
    EXPECT_NE(text.find("\"value\": \"2\", \"list\": [\"1800\""), std::string::npos);
}

TEST_F(ConfigDocumentTest, UnchangedTableGivesIdenticalFiles) {
    installModules({tarvikSettings(), new TestModule("Mod", {{"Text", "string", "v", {}}}),
                    oneTouchModule()});
    ASSERT_TRUE(updateConfigFile(store_, "/sdcard/Tarvik/config.json"));
    std::string first = readFile("/sdcard/Tarvik/config.json");
    ASSERT_TRUE(updateConfigFile(store_, "/sdcard/Tarvik/config.json"));
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), first);
    EXPECT_EQ(first, document());
}

TEST_F(ConfigDocumentTest, TextThatIsNotUtf8MakesTheDocumentNull) {
    installModules({new TestModule("Mod", {{"Text", "string", "v", {}}})});
    setValue("Mod", "Text", "bad \xFF byte");
    EXPECT_EQ(getConfig(store_), nullptr);
    // Nothing is written from a null document.
    EXPECT_TRUE(updateConfigFile(store_, "/sdcard/Tarvik/config.json"));
    EXPECT_FALSE(exists("/sdcard/Tarvik/config.json"));
}

struct FolderCase {
    const char* name;
    const char* secureProperty;  // "persist.sys.vd.zq_cope_mode_prop"
    const char* storagePath;     // "persist.sys.vd.storage_path", null: never written
    const char* setting;
    const char* value;
    const char* expected;
};

class LogFolderInDocumentTest : public vdtest::ConfigTest,
                                public ::testing::WithParamInterface<FolderCase> {};

TEST_P(LogFolderInDocumentTest, CorrectsTheTableAndTheDocument) {
    const FolderCase& c = GetParam();
    if (c.storagePath != nullptr)
        setProperty("persist.sys.vd.storage_path", c.storagePath);
    setProperty("persist.sys.vd.zq_cope_mode_prop", c.secureProperty);
    installModules({new TestModule("QxdmModule", {{c.setting, "string", c.value, {}}})});
    std::string text = document();
    EXPECT_NE(text.find(std::string("\"value\": \"") + c.expected + "\""), std::string::npos)
            << text;
    EXPECT_EQ(value("QxdmModule", c.setting), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
        Cases, LogFolderInDocumentTest,
        ::testing::Values(
                FolderCase{"Fits", "false", "/sdcard/", "Log Path", "/sdcard/Tarvik/qxdm/logs/",
                           "/sdcard/Tarvik/qxdm/logs/"},
                FolderCase{"CardFolderOnInternalRoot", "false", "/sdcard/", "Storage Directory",
                           "/storage/1A2B-3C4D/Tarvik/", "/sdcard/Tarvik/qxdm/logs/"},
                FolderCase{"SecureButNotScoped", "true", "/sdcard/", "log path",
                           "/sdcard/Tarvik/qxdm/",
                           "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/qxdm/"
                           "logs/"},
                FolderCase{"NormalButScoped", "false", "/sdcard/", "Log Path",
                           "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/",
                           "/sdcard/Tarvik/qxdm/logs/"},
                FolderCase{"ParentComponent", "false", "/sdcard/", "Log Path",
                           "/sdcard/Tarvik/../../data/", "/sdcard/Tarvik/qxdm/logs/"},
                FolderCase{"DotsInsideAName", "false", "/sdcard/", "Log Path",
                           "/sdcard/Tarvik/a..b/", "/sdcard/Tarvik/a..b/"},
                // A root never remembered is the internal one.
                FolderCase{"FitsWithNoRootRemembered", "false", nullptr, "Log Path",
                           "/sdcard/Tarvik/chosen/", "/sdcard/Tarvik/chosen/"},
                FolderCase{"CardFolderWithNoRootRemembered", "false", nullptr, "Log Path",
                           "/storage/1A2B-3C4D/Tarvik/", "/sdcard/Tarvik/qxdm/logs/"},
                FolderCase{"InternalFolderOnARememberedCard", "false", "/storage/1A2B-3C4D/",
                           "Log Path", "/sdcard/Tarvik/qxdm/logs/",
                           "/storage/1A2B-3C4D/Tarvik/qxdm/logs/"}),
        [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

// The mode switched under running modules: the document holds their new
// folders, and they are marked so that the next restart moves them there.
TEST_F(ConfigDocumentTest, ACorrectedFolderMarksOnlyRunningModulesForRestart) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    for (int state : {kStopped, kRunning}) {
        installModules({new TestModule("MemoryModule",
                                       {{"Log Path", "string", "/sdcard/Tarvik/memory/", {}}}),
                        new TestModule("Other", {{"Log Path",
                                                  "string",
                                                  "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/"
                                                  "secure/log_data/",
                                                  {}}})});
        table_.runState.reset(state);
        document();
        EXPECT_EQ(value("MemoryModule", "Log Path"),
                  "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/memory/");
        EXPECT_EQ(pair("MemoryModule")->restartNeeded, state == kRunning ? 1 : 0) << state;
        EXPECT_EQ(pair("Other")->restartNeeded, 0) << state;
    }
    table_.runState.reset(kStopped);
}

}  // namespace
