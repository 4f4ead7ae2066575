// The configuration document on the controlling side: values checked by
// type, documents checked against the daemon's shape, one value changed, and
// the settings that changed between two documents.
#include "control/common/config_document.h"

#include <gtest/gtest.h>

namespace {

using vdcontrol::Document;

// Three modules that between them use all four setting types. Only LogcatModule has an "Enable
// Module" setting, and the list value "0" is an index, so it selects "1800". The spacing after
// colons and commas matters because one test compares this text whole with the serializer's
// output, and the tests below reach modules and settings by their index here.
const char kDocument[] =
        "{\"Tarvik Settings\": {\"settings\": [{\"name\": \"Enable notifications\", \"type\": "
        "\"boolean\", \"value\": \"true\", \"list\": []}]}, \"LogcatModule\": {\"settings\": "
        "[{\"name\": \"Enable Module\", \"type\": \"boolean\", \"value\": \"true\", \"list\": []}, "
        "{\"name\": \"Main log file count\", \"type\": \"int\", \"value\": \"2\", \"list\": []}, "
        "{\"name\": \"Main log filter\", \"type\": \"string\", \"value\": \"*:V\", \"list\": "
        "[]}]}, "
        "\"OneTouchModule\": {\"settings\": [{\"name\": \"Log Duration (sec)\", \"type\": "
        "\"list\", \"value\": \"0\", \"list\": [\"1800\", \"3600\", \"7200\"]}]}}";

// A failed parse is recorded without stopping the test, since gtest's fatal ASSERT macros only
// work in functions that return void.
Document parsed(const std::string& text = kDocument) {
    Document d;
    std::string error;
    EXPECT_TRUE(vdcontrol::parseDocument(text, d, error)) << error;
    return d;
}

TEST(ConfigDocumentTest, SerialisesAsTheDaemonWritesIt) {
    Document d = parsed();
    // Fatal on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].name, "LogcatModule");
    EXPECT_EQ(vdcontrol::serializeDocument(d), kDocument);
    EXPECT_EQ(vdcontrol::enableValue(d[1]), "true");
    // The first module holds only "Enable notifications", so there is no enable value to report.
    EXPECT_EQ(vdcontrol::enableValue(d[0]), "");
}

TEST(ConfigDocumentTest, RefusesWhatIsNotADocument) {
    // Each text fails one level deeper: no JSON, no object at the top, a module that is not an
    // object, a setting whose name is a number, and a value given as 3 instead of "3".
    for (const char* text : {"", "[1]", "{\"M\": 1}", "{\"M\": {\"settings\": [{\"name\": 1}]}}",
                             "{\"M\": {\"settings\": [{\"name\": \"a\", \"type\": \"int\", "
                             "\"value\": 3, \"list\": []}]}}"}) {
        Document d;
        std::string error;
        EXPECT_FALSE(vdcontrol::parseDocument(text, d, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ConfigDocumentTest, ValuesMustFitTheirType) {
    vdcontrol::Setting number{"n", "int", "", {}};
    vdcontrol::Setting flag{"b", "boolean", "", {}};
    // Two choices, so the valid indexes are 0 and 1, and "2" below is the first one out of range.
    vdcontrol::Setting choice{"l", "list", "", {"1800", "3600"}};
    struct Case {
        // A reference, so the settings above have to outlive the table.
        const vdcontrol::Setting& setting;
        const char* value;
        bool ok;
    } cases[] = {
            {number, "12", true},   {number, "-5", true},
            {number, "0", true},    {number, "+5", false},
            {number, "012", false}, {number, "x", false},
            {number, "", false},    {number, "99999999999", false},
            {flag, "true", true},   {flag, "True", false},
            {flag, "1", false},     {choice, "1", true},
            {choice, "2", false},   {choice, "-1", false},
            {choice, "01", false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(vdcontrol::checkValue(c.setting, c.value, error), c.ok)
                << c.setting.type << " " << c.value;
        // The error text starts empty in each round, so this also proves that an accepted value
        // leaves it untouched and a refused one fills it.
        EXPECT_EQ(error.empty(), c.ok);
    }
}

TEST(ConfigDocumentTest, ADocumentMustHaveTheDaemonsShape) {
    Document reference = parsed();
    std::string error;
    EXPECT_TRUE(vdcontrol::checkAgainst(parsed(), reference, error)) << error;

    struct Case {
        const char* what;
        void (*change)(Document&);
        // A fragment the error must contain, mostly the name of the module or setting at fault.
        // For the missing module it is the reference's module count, 3, and for the changed type
        // it is the type the reference expects.
        const char* names;
    } cases[] = {
            {"a module missing", [](Document& d) { d.pop_back(); }, "3"},
            {"a module renamed", [](Document& d) { d[2].name = "Other"; }, "OneTouchModule"},
            {"a setting missing", [](Document& d) { d[1].settings.pop_back(); }, "LogcatModule"},
            {"settings swapped", [](Document& d) { std::swap(d[1].settings[1], d[1].settings[2]); },
             "Main log filter"},
            {"a type changed", [](Document& d) { d[1].settings[1].type = "string"; }, "int"},
            {"a choice missing", [](Document& d) { d[2].settings[0].list.pop_back(); }, "choices"},
            {"a bad value", [](Document& d) { d[0].settings[0].value = "yes"; },
             "Enable notifications"},
    };
    for (const Case& c : cases) {
        Document candidate = parsed();
        c.change(candidate);
        // Cleared so that a reason left by an earlier round cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(vdcontrol::checkAgainst(candidate, reference, error)) << c.what;
        EXPECT_NE(error.find(c.names), std::string::npos) << c.what << ": " << error;
    }
    // Modules in another order, and an extra choice, are fine for the daemon.
    Document moved = parsed();
    // Modules are matched by name, while the swapped settings above are refused: order counts only
    // inside a module. After this swap index 0 is OneTouchModule, so the extra choice goes to its
    // duration list.
    std::swap(moved[0], moved[2]);
    moved[0].settings[0].list.push_back("10800");
    EXPECT_TRUE(vdcontrol::checkAgainst(moved, reference, error)) << error;
}

TEST(ConfigDocumentTest, SetValueChangesOneSettingAndReportsTheDifference) {
    Document before = parsed();
    Document after = before;
    std::string error;
    ASSERT_TRUE(vdcontrol::setValue(after, "LogcatModule", "Main log file count", "3", error));
    // A list takes the index or the text of a choice.
    ASSERT_TRUE(vdcontrol::setValue(after, "OneTouchModule", "Log Duration (sec)", "3600", error));
    EXPECT_EQ(after[2].settings[0].value, "1");
    ASSERT_TRUE(vdcontrol::setValue(after, "OneTouchModule", "Log Duration (sec)", "0", error));
    EXPECT_EQ(after[2].settings[0].value, "0");

    auto changes = vdcontrol::diffDocuments(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].module, "LogcatModule");
    EXPECT_EQ(changes[0].setting, "Main log file count");
    EXPECT_EQ(changes[0].from, "2");
    EXPECT_EQ(changes[0].to, "3");
    EXPECT_EQ(vdcontrol::changesJson(changes),
              "[{\"module\":\"LogcatModule\",\"setting\":\"Main log file count\",\"from\":\"2\","
              "\"to\":\"3\"}]");

    for (auto bad :
         {std::make_pair("Nope", "Enable Module"), std::make_pair("LogcatModule", "Nope")}) {
        error.clear();
        EXPECT_FALSE(vdcontrol::setValue(after, bad.first, bad.second, "1", error));
        EXPECT_NE(error.find("Nope"), std::string::npos) << error;
    }
    EXPECT_FALSE(vdcontrol::setValue(after, "OneTouchModule", "Log Duration (sec)", "60", error));
    EXPECT_NE(error.find("(choices: \"1800\", \"3600\", \"7200\"; or their index, 0 to 2)"),
              std::string::npos)
            << error;
}

TEST(ConfigDocumentTest, ChangesSentOneAfterAnotherAreOneNetChangePerSetting) {
    using vdcontrol::SettingChange;
    // A value refused and put back, another changed twice, a third once.
    std::vector<SettingChange> changes = {{"L", "count", "3", "0", "", ""},
                                          {"O", "duration", "0", "1", "1800", "3600"}};
    vdcontrol::mergeChanges(changes, {{"L", "count", "0", "3", "", ""},
                                      {"O", "duration", "1", "2", "3600", "7200"},
                                      {"L", "filter", "*:V", "*:W", "", ""}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].setting, "duration");
    EXPECT_EQ(changes[0].from, "0");
    EXPECT_EQ(changes[0].fromChoice, "1800");
    EXPECT_EQ(changes[0].to, "2");
    EXPECT_EQ(changes[0].toChoice, "7200");
    EXPECT_EQ(changes[1].setting, "filter");
}

TEST(ConfigDocumentTest, AChoiceIsTakenByItsTextBeforeItsIndexAndShownByItsText) {
    // Choices that are numbers themselves: the text wins, an index still works.
    const std::string numbers =
            "{\"M\": {\"settings\": [{\"name\": \"Level\", \"type\": \"list\", \"value\": "
            "\"0\", \"list\": [\"2\", \"1\", \"0\", \"high\"]}]}}";
    struct Case {
        const char* given;
        const char* stored;  // "" when refused
    } cases[] = {{"1", "1"},    {"2", "0"},   {"0", "2"}, {"3", "3"},
                 {"high", "3"}, {"High", ""}, {"4", ""},  {"", ""}};
    for (const Case& c : cases) {
        Document d = parsed(numbers);
        std::string error;
        bool taken = vdcontrol::setValue(d, "M", "Level", c.given, error);
        EXPECT_EQ(taken, c.stored[0] != '\0') << c.given << ": " << error;
        if (taken) {
            EXPECT_EQ(d[0].settings[0].value, c.stored) << c.given;
        }
    }
    Document before = parsed();
    Document after = before;
    std::string error;
    ASSERT_TRUE(vdcontrol::setValue(after, "OneTouchModule", "Log Duration (sec)", "7200", error));
    auto changes = vdcontrol::diffDocuments(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].fromChoice, "1800");
    EXPECT_EQ(changes[0].toChoice, "7200");
    EXPECT_EQ(vdcontrol::changesJson(changes),
              "[{\"module\":\"OneTouchModule\",\"setting\":\"Log Duration (sec)\",\"from\":"
              "\"0\",\"to\":\"2\",\"from_choice\":\"1800\",\"to_choice\":\"7200\"}]");
}

TEST(ConfigDocumentTest, AMistypedNameGetsTheNearestOrTheNamesThereAre) {
    struct Case {
        const char* module;
        const char* setting;
        const char* says;
    } cases[] = {
            {"LogcatModul", "Enable Module",
             "no module \"LogcatModul\"; did you mean \"LogcatModule\"?"},
            {"logcatmodule", "Enable Module", "did you mean \"LogcatModule\"?"},
            {"Kernel", "Enable Module",
             "no module \"Kernel\" (there are: \"Tarvik Settings\", \"LogcatModule\", "
             "\"OneTouchModule\")"},
            {"LogcatModule", "Main log file cont",
             "no setting \"Main log file cont\"; did you mean \"Main log file count\"?"},
            {"LogcatModule", "size",
             "(there are: \"Enable Module\", \"Main log file count\", \"Main log filter\")"},
    };
    for (const Case& c : cases) {
        Document d = parsed();
        std::string error;
        EXPECT_FALSE(vdcontrol::setValue(d, c.module, c.setting, "1", error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
