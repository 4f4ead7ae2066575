#include <stdexcept>

#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "config/config_merge.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

class ConfigMergeTest : public vdtest::ConfigTest {
  protected:
    void installTable() {
        installModules({tarvikSettings(),
                        new TestModule("BTSnoopLogModule",
                                       {{"Log path", "string", "/sdcard/Tarvik/btsnooplog/", {}},
                                        {"Choose Log Filter", "string", "f", {}}}),
                        new TestModule("QxdmModule",
                                       {{"Qxdm Log Size(MB)", "int", "100", {}},
                                        {"Text", "string", "t", {}},
                                        {"Log Path", "string", "/sdcard/Tarvik/qxdm/logs/", {}}}),
                        oneTouchModule()});
    }

    void SetUp() override {
        ConfigTest::SetUp();
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        store_.snoopChanged.store(false);
        installTable();
        base_ = document();
        clearRestartFlags();
    }

    int merge(const std::string& text, bool oneTouchPrecedence = false) {
        std::vector<char> buffer = cText(text);
        return makeUpdateConfig(store_, buffer.data(), oneTouchPrecedence);
    }

    // The check catches a `from` that no longer occurs in the baseline; without it the test would
    // silently merge an unedited document.
    std::string with(const std::string& from, const std::string& to) {
        std::string text = replaced(base_, from, to);
        EXPECT_NE(text, base_) << from;
        return text;
    }

    // The base document without one module member.
    std::string without(const std::string& module) {
        // Searching from the module's key, the first "]}]}" is that module's end, because settings
        // inside it are separated by "]}, {". The module must therefore be present and have at
        // least one setting. The document's first member starts at position 1, right after the
        // opening brace, and has no separator before it.
        size_t at = base_.find("\"" + module + "\": ");
        size_t end = base_.find("]}]}", at) + 4;  // list, setting, settings, module
        std::string text = base_;
        if (at > 1)
            text.erase(at - 2, end - at + 2);  // with the ", " before it
        else
            text.erase(at, end - at + 2);  // with the ", " after it
        return text;
    }

    std::string base_;
};

// Two kinds of -1 are covered. A missing module or "settings" array only records -1 and the pass
// goes on, so a later change can turn it into 1. A faulty element stops the pass, and its -1 is
// final.
TEST_F(ConfigMergeTest, ResultTable) {
    struct Case {
        const char* what;
        std::string text;
        int expected;
    };
    const std::string textValue = "\"name\": \"Text\", \"type\": \"string\", \"value\": \"t\"";
    // The merge walks the table and not the document, which is why an unknown module goes
    // unnoticed. A top-level array has no members to look up, so it counts as every module
    // missing.
    const Case cases[] = {
            {"unchanged", base_, 0},
            {"a value changed", with("\"value\": \"t\"", "\"value\": \"u\""), 1},
            {"a plug-in module missing", without("QxdmModule"), -1},
            {"OneTouch missing, not a Pellor device", without("OneTouchModule"), 0},
            {"an unknown module", with("}}", "}, \"Extra\": {\"settings\": []}}"), 0},
            {"a setting missing", with(", {" + textValue + ", \"list\": []}", ""), 1},
            {"a setting of another type",
             with(textValue, "\"name\": \"Text\", \"type\": \"int\", \"value\": \"u\""), 1},
            {"not JSON", "this is no JSON", -1},
            {"empty", "", -1},
            {"truncated", base_.substr(0, base_.size() / 2), -1},
            {"a top-level array", "[" + base_ + "]", -1},
            {"settings missing",
             with("\"QxdmModule\": {\"settings\"", "\"QxdmModule\": {\"other\""), -1},
            {"settings not an array",
             with("\"QxdmModule\": {\"settings\": ",
                  "\"QxdmModule\": {\"settings\": \"x\", \"other\": "),
             -1},
            {"an element without a name", with("\"name\": \"Text\", ", ""), -1},
            {"a name that is no string", with("\"name\": \"Text\"", "\"name\": 3"), -1},
            {"an element that is no object", with("{" + textValue + ", \"list\": []}", "7"), -1},
            {"a matching element without a type",
             with("\"type\": \"string\", \"value\": \"t\"", "\"value\": \"t\""), -1},
            {"a type that is no string",
             with("\"type\": \"string\", \"value\": \"t\"", "\"type\": [], \"value\": \"t\""), -1},
            {"a matching element without a value", with("\"value\": \"t\", ", ""), -1},
            {"a value that is no string", with("\"value\": \"t\"", "\"value\": null"), -1},
            {"a NUL escape", with("\"value\": \"t\"", "\"value\": \"t\\u0000\""), -1},
            // The last event of the pass decides: a missing module, then a change.
            {"missing module, later change",
             replaced(without("BTSnoopLogModule"), "\"value\": \"t\"", "\"value\": \"u\""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a fresh table the "u" stored by the second case would stay, and the case without
        // OneTouchModule would see "t" as a change and return 1 instead of 0.
        installTable();
        EXPECT_EQ(merge(c.text), c.expected);
    }
}

// The same text gives 0 on other devices. The log line appears on both kinds, so the return code
// is what tells them apart.
TEST_F(ConfigMergeTest, MissingOneTouchFailsOnPellorDevices) {
    setProperty("ro.build.project", "Pellor");
    EXPECT_EQ(merge(without("OneTouchModule")), -1);
    EXPECT_NE(logText().find("no module key found with name: OneTouchModule"), std::string::npos);
}

TEST_F(ConfigMergeTest, TakesChangedValuesAndMarksOnlyTheirModules) {
    EXPECT_EQ(merge(with("\"value\": \"t\"", "\"value\": \"u\"")), 1);
    EXPECT_EQ(value("QxdmModule", "Text"), "u");
    // OneTouchModule stays at 0 although its values are mirrored on every merge: only a differing
    // value raises a flag.
    EXPECT_EQ(restartFlags(), (std::vector<int>{0, 0, 1, 0}));
}

// An element of the wrong type is skipped before its value is read, so the setting counts as not
// found. That alone gives 1, and the file gets rewritten.
TEST_F(ConfigMergeTest, ATypeMismatchKeepsTheValue) {
    EXPECT_EQ(merge(with("\"name\": \"Text\", \"type\": \"string\", \"value\": \"t\"",
                         "\"name\": \"Text\", \"type\": \"int\", \"value\": \"9\"")),
              1);
    EXPECT_EQ(value("QxdmModule", "Text"), "t");
}

// Elements of equal name are merged in document order, so "a" is stored first and "b" replaces it.
// For a repeated key the parser has already dropped "c" before the merge looks.
TEST_F(ConfigMergeTest, TheLaterOfTwoElementsOrKeysWins) {
    std::string twice =
            with("{\"name\": \"Text\", \"type\": \"string\", \"value\": \"t\", \"list\": []}",
                 "{\"name\": \"Text\", \"type\": \"string\", \"value\": \"a\", \"list\": "
                 "[]}, {\"name\": \"Text\", \"type\": \"string\", \"value\": \"b\", "
                 "\"list\": []}");
    EXPECT_EQ(merge(twice), 1);
    EXPECT_EQ(value("QxdmModule", "Text"), "b");
    EXPECT_EQ(merge(with("\"value\": \"t\"", "\"value\": \"c\", \"value\": \"d\"")), 1);
    EXPECT_EQ(value("QxdmModule", "Text"), "d");
}

// The fault lies in QxdmModule and the "4" in the module after it, so a "4" in the table would
// mean the pass had continued.
TEST_F(ConfigMergeTest, AnElementWithoutANameEndsTheMergeAtOnce) {
    std::string text = with("\"name\": \"Text\", ", "");
    text = replaced(text, "\"Select Module\", \"type\": \"int\", \"value\": \"0\"",
                    "\"Select Module\", \"type\": \"int\", \"value\": \"4\"");
    EXPECT_EQ(merge(text), -1);
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "0");  // never reached
    EXPECT_EQ(logText().find("makeUpdateConfig :END"), std::string::npos);
}

TEST_F(ConfigMergeTest, CutsValuesThatDoNotFitTheirBuffer) {
    std::string longValue(5000, 'x');
    EXPECT_EQ(merge(with("\"value\": \"t\"", "\"value\": \"" + longValue + "\"")), 1);
    // The buffer holds 4096 bytes including the terminator, which leaves 4095. Each 'x' is one
    // byte, so no character is split at the cut.
    EXPECT_EQ(value("QxdmModule", "Text"), std::string(4095, 'x'));
}

TEST_F(ConfigMergeTest, InternalStorageSettingGoesToItsProperty) {
    EXPECT_EQ(
            merge(with(
                    "\"Enable internal sdcard only\", \"type\": \"boolean\", \"value\": \"false\"",
                    "\"Enable internal sdcard only\", \"type\": \"boolean\", \"value\": \"true\"")),
            1);
    EXPECT_EQ(property("persist.sys.vd.internal_sd"), "true");
}

class SecureMergeTest : public ConfigMergeTest {
  protected:
    // The parent's baseline was written before the property was set, so it must be taken again or
    // the folders in it would count as changes.
    void SetUp() override {
        ConfigMergeTest::SetUp();
        setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
        base_ = document();  // folders now in the scoped folder
    }
};

// The restart flag and the result are set before the folder is discarded, so a refused folder
// still gives 1 and a restart. The rewritten file then carries the table's folder again.
TEST_F(SecureMergeTest, DropsLogFoldersFromTheFile) {
    std::string folder = value("QxdmModule", "Log Path");
    EXPECT_EQ(merge(with("\"value\": \"" + folder + "\"", "\"value\": \"/sdcard/mine/\"")), 1);
    EXPECT_EQ(value("QxdmModule", "Log Path"), folder);
    EXPECT_EQ(restartFlags()[2], 1);
}

// 500 falls back to 100, which is not the upper limit, since 120 is accepted afterwards.
TEST_F(SecureMergeTest, RangeChecksChangedNumbers) {
    EXPECT_EQ(merge(with("\"value\": \"100\"", "\"value\": \"500\"")), 1);
    EXPECT_EQ(value("QxdmModule", "Qxdm Log Size(MB)"), "100");
    EXPECT_NE(logText().find("makeUpdateConfig::json value == 500, corrected value == 100"),
              std::string::npos);
    EXPECT_EQ(merge(with("\"value\": \"100\"", "\"value\": \"120\"")), 1);
    EXPECT_EQ(value("QxdmModule", "Qxdm Log Size(MB)"), "120");
}

// Numbers of ordinary modules are parsed only in secure mode and only when they differ from the
// table. Parsing precedes storing, so the table still holds "100" for the second merge.
TEST_F(SecureMergeTest, ANumberThatIsNoNumberThrows) {
    EXPECT_THROW(merge(with("\"value\": \"100\"", "\"value\": \"many\"")), std::invalid_argument);
    EXPECT_THROW(merge(with("\"value\": \"100\"", "\"value\": \"99999999999\"")),
                 std::out_of_range);
}

TEST_F(ConfigMergeTest, AForeignPathResetsEveryValueMergedBefore) {
    setValue("BTSnoopLogModule", "Choose Log Filter", "changed");
    std::string text = with("\"value\": \"t\"", "\"value\": \"/storage/sdcard1/x/\"");
    text = replaced(text, "\"Select Module\", \"type\": \"int\", \"value\": \"0\"",
                    "\"Select Module\", \"type\": \"int\", \"value\": \"4\"");
    // The file says "f" for the filter, the table "changed": merged first, then reset.
    EXPECT_EQ(merge(text), 1);
    EXPECT_EQ(value("BTSnoopLogModule", "Choose Log Filter"), "f");
    // The reset does not swallow the value that caused it: merging continues with that same entry
    // and then with the later modules.
    EXPECT_EQ(value("QxdmModule", "Text"), "/storage/sdcard1/x/");
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "4");
    EXPECT_TRUE(exists("/sdcard/Tarvik/config.json"));  // the reset rewrote the file
}

// In secure mode this folder does not trigger a reset, so the test needs the plain fixture.
TEST_F(ConfigMergeTest, TheSecureFolderOutsideSecureModeResets) {
    setValue("QxdmModule", "Qxdm Log Size(MB)", "77");
    EXPECT_EQ(merge(with("\"value\": \"t\"", "\"value\": \"/sdcard/Tarvik/secure/log_data/\"")), 1);
    // Merged before the reset from the file's "100", so no trace of 77 either way.
    EXPECT_EQ(value("QxdmModule", "Qxdm Log Size(MB)"), "100");
    EXPECT_TRUE(exists("/sdcard/Tarvik/config.json"));
}

TEST_F(ConfigMergeTest, SnoopEnableBothWays) {
    // true -> false: the service is asked to stop (here: unreachable).
    EXPECT_EQ(merge(with("\"value\": \"true\", \"list\": []}, {\"name\": \"Log path\"",
                         "\"value\": \"false\", \"list\": []}, {\"name\": \"Log path\"")),
              1);
    EXPECT_NE(logText().find("makeUpdateConfig() BTSnooplog - MODULE_CONFIG_ENABLE enable: 1"),
              std::string::npos);
    // (secure-mode questions to the unreachable service print the same line)
    EXPECT_GE(logCount("Failed to obtain a handle on vd_service"), 1);
    EXPECT_FALSE(store_.snoopChanged.load());
    // false -> true: the flag is set and reported.
    EXPECT_EQ(merge(base_), 1);
    EXPECT_TRUE(store_.snoopChanged.load());
    EXPECT_NE(logText().find("makeUpdateConfig() BTSnooplog - MODULE_CONFIG_ENABLE enable: 0"),
              std::string::npos);
}

TEST_F(ConfigMergeTest, SnoopFolderChangeSetsTheFlag) {
    EXPECT_EQ(merge(with("/btsnooplog/\"", "/btsnooplog/new/\"")), 1);
    EXPECT_TRUE(store_.snoopChanged.load());
}

// The texts searched for contain the default values, so `base` must still hold them. `duration` is
// the on/off switch, while `durationIndex` goes to the setting found by its "list" type.
std::string oneTouch(const std::string& base, const char* enable, const char* select,
                     const char* duration, const char* durationIndex) {
    std::string text = replaced(
            base, "\"Enable Module\", \"type\": \"boolean\", \"value\": \"false\"",
            std::string("\"Enable Module\", \"type\": \"boolean\", \"value\": \"") + enable + "\"");
    text = replaced(
            text, "\"Select Module\", \"type\": \"int\", \"value\": \"0\"",
            std::string("\"Select Module\", \"type\": \"int\", \"value\": \"") + select + "\"");
    text = replaced(text, "\"Enable Log Duration\", \"type\": \"boolean\", \"value\": \"false\"",
                    std::string("\"Enable Log Duration\", \"type\": \"boolean\", \"value\": \"") +
                            duration + "\"");
    return replaced(text, "\"type\": \"list\", \"value\": \"0\"",
                    std::string("\"type\": \"list\", \"value\": \"") + durationIndex + "\"");
}

TEST_F(ConfigMergeTest, MirrorsOneTouchIntoItsProperties) {
    EXPECT_EQ(merge(oneTouch(base_, "true", "3", "true", "1")), 1);
    EXPECT_EQ(property("persist.sys.vd.one_touch"), "true");
    EXPECT_EQ(property("persist.sys.vd.one_touch_time_cb"), "true");
    // The text is built up during the pass: "3" from the profile, then "_1" from the duration, so
    // the profile has to precede the duration in the table.
    EXPECT_EQ(property("persist.sys.vd.one_touch_module_time"), "3_1");
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "3");
    // Unchanged values are mirrored as well.
    EXPECT_EQ(merge(oneTouch(base_, "true", "3", "false", "1")), 1);
    EXPECT_EQ(property("persist.sys.vd.one_touch_time_cb"), "false");
}

// The two replacements differ: 23 becomes the upper bound 22, but 6 becomes 0 and not 5.
TEST_F(ConfigMergeTest, OneTouchIndexesOutOfRangeAreReplaced) {
    EXPECT_EQ(merge(oneTouch(base_, "false", "23", "false", "6")), 1);
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "22");
    EXPECT_EQ(value("OneTouchModule", "Log Duration (sec)"), "0");
    EXPECT_EQ(property("persist.sys.vd.one_touch_module_time"), "22_0");
    EXPECT_EQ(merge(oneTouch(base_, "false", "22", "false", "5")), 1);  // the bounds pass
    EXPECT_EQ(property("persist.sys.vd.one_touch_module_time"), "22_5");
    // These indexes are parsed in either mode, so this throws outside secure mode too.
    EXPECT_THROW(merge(oneTouch(base_, "false", "x", "false", "0")), std::invalid_argument);
}

TEST_F(ConfigMergeTest, OneTouchStartTakesTheProfileFromTheProperty) {
    setProperty("persist.sys.vd.one_touch_module_time", "5_2");
    merge(oneTouch(base_, "true", "3", "false", "1"), true);
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "5");
    EXPECT_EQ(property("persist.sys.vd.one_touch_module_time"), "5_1");
    // Any other merge takes the file's choice.
    merge(oneTouch(base_, "true", "3", "false", "1"));
    EXPECT_EQ(value("OneTouchModule", "Select Module"), "3");
    EXPECT_EQ(property("persist.sys.vd.one_touch_module_time"), "3_1");
}

}  // namespace
