/*
 * Checks how configuration entries are declared, read back and shortened, mostly through tables of
 * cases. The declaration cases start from a record holding just the enable entry, apply one or
 * more add calls and compare the complete list of entries afterwards. The reading cases share one
 * configuration and also check that a failed read leaves the caller's variable alone. The length
 * cases go through the add functions and vd::storeValue directly, so both routes must cut a value
 * at the same byte.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/Module"
#include "modules/config_value.h"
#include "tests/support/recording_module.h"

namespace {

using Config = Module::moduleConfig;

// One entry as it should stand after a case; choices stays empty for entries that are not lists.
struct Expected {
    const char* name;
    const char* type;
    const char* defaultValue;
    const char* currentValue;
    std::vector<std::string> choices;
};

// The entries are the whole expected list in order, enable entry included, so an unwanted extra
// entry fails the case too.
struct DeclarationCase {
    const char* what;
    std::function<void(Module&, Config&)> declare;
    std::vector<Expected> entries;
};

class ModuleSdkTest : public ::testing::Test {
  protected:
    // Declared before module_, which takes its address on construction.
    vdtest::CallLog log_;
    vdtest::RecordingModule module_{"SdkModule", &log_};
};

// The host's record before init: the enable entry only.
Config hostRecord(Module& module) {
    Config config{};
    config.name = "SdkModule";
    module.addConfigBoolean(config, "Enable Module", "true");
    return config;
}

TEST_F(ModuleSdkTest, DeclarationRules) {
    const std::vector<DeclarationCase> cases = {
            {"a new boolean is appended with the value in both buffers",
             [](Module& m, Config& c) { m.addConfigBoolean(c, "Verbose", "false"); },
             {{"Enable Module", "boolean", "true", "true", {}},
              {"Verbose", "boolean", "false", "false", {}}}},
            {"re-declaring the enable entry replaces the host's default",
             [](Module& m, Config& c) { m.addConfigBoolean(c, "Enable Module", "false"); },
             {{"Enable Module", "boolean", "false", "false", {}}}},
            {"an int declaration over a boolean keeps the type",
             [](Module& m, Config& c) { m.addConfigInt(c, "Enable Module", "7"); },
             {{"Enable Module", "boolean", "7", "7", {}}}},
            {"a re-declaration replaces a changed current value too",
             [](Module& m, Config& c) {
                 m.addConfigString(c, "Path", "/a/");
                 // Changes the current value only, so the entry holds "/a/" and "/changed/" until
                 // the next declaration overwrites both with "/b/".
                 strcpy(c.configs[1].currentValue, "/changed/");
                 m.addConfigString(c, "Path", "/b/");
             },
             {{"Enable Module", "boolean", "true", "true", {}},
              {"Path", "string", "/b/", "/b/", {}}}},
            {"a new list starts at the first choice",
             [](Module& m, Config& c) {
                 m.addConfigList(c, "Size", {"10", "20", "30"});
             },
             {{"Enable Module", "boolean", "true", "true", {}},
              {"Size", "list", "0", "0", {"10", "20", "30"}}}},
            {"a list declared again keeps its choices and value",
             [](Module& m, Config& c) {
                 m.addConfigList(c, "Size", {"10", "20"});
                 strcpy(c.configs[1].currentValue, "1");
                 // The name is found, so the call returns before it touches anything: the new
                 // choice is dropped and the value "1" still selects "20".
                 m.addConfigList(c, "Size", {"99"});
             },
             {{"Enable Module", "boolean", "true", "true", {}},
              {"Size", "list", "0", "1", {"10", "20"}}}},
            {"a list declaration over another type changes nothing",
             [](Module& m, Config& c) { m.addConfigList(c, "Enable Module", {"x"}); },
             {{"Enable Module", "boolean", "true", "true", {}}}},
            {"a name declared twice updates its first declaration",
             [](Module& m, Config& c) {
                 m.addConfigInt(c, "Level", "1");
                 m.addConfigString(c, "Other", "x");
                 // Updates the entry at index 1 in place; nothing is appended after Other, so the
                 // order of first declaration holds.
                 m.addConfigInt(c, "Level", "2");
             },
             {{"Enable Module", "boolean", "true", "true", {}},
              {"Level", "int", "2", "2", {}},
              {"Other", "string", "x", "x", {}}}},
            {"names are compared case-sensitively",
             [](Module& m, Config& c) { m.addConfigBoolean(c, "enable module", "false"); },
             {{"Enable Module", "boolean", "true", "true", {}},
              {"enable module", "boolean", "false", "false", {}}}},
            {"a module may remove every entry and declare its own",
             [](Module& m, Config& c) {
                 // Removes the enable entry as well, so Only becomes the first and sole entry.
                 c.configs.clear();
                 m.addConfigInt(c, "Only", "3");
             },
             {{"Only", "int", "3", "3", {}}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case gets a fresh record, so no declaration carries over to the next.
        Config config = hostRecord(module_);
        test.declare(module_, config);
        // Has to be an ASSERT: the loop below indexes both lists by the same i, and a shorter
        // configuration would be read past its end.
        ASSERT_EQ(config.configs.size(), test.entries.size());
        for (size_t i = 0; i < test.entries.size(); ++i) {
            const auto& entry = config.configs[i];
            const Expected& want = test.entries[i];
            EXPECT_STREQ(entry.name, want.name);
            EXPECT_STREQ(entry.type, want.type);
            EXPECT_STREQ(entry.defaultValue, want.defaultValue);
            EXPECT_STREQ(entry.currentValue, want.currentValue);
            // Turned into strings so that the choices are compared by text and not by pointer.
            std::vector<std::string> choices(entry.list.begin(), entry.list.end());
            EXPECT_EQ(choices, want.choices);
        }
    }
}

TEST_F(ModuleSdkTest, NamesAreKeptAsPointersAndValuesAreCopied) {
    Config config{};
    static const char kName[] = "Filter";
    char value[] = "main";
    module_.addConfigString(config, kName, value);
    // Changes the caller's buffer after the call; the entry still reads "main" because the value
    // was copied.
    value[0] = 'X';
    ASSERT_EQ(config.configs.size(), 1u);
    // Compares addresses, not text, which shows that the name was not copied.
    EXPECT_EQ(config.configs[0].name, kName);
    EXPECT_STREQ(config.configs[0].currentValue, "main");
}

TEST_F(ModuleSdkTest, CopiesAreDeep) {
    Config config{};
    config.name = "SdkModule";
    module_.addConfigString(config, "Path", "/a/");
    Config copy = config;
    // The value buffers are part of the entry, so copying the configuration duplicates them and
    // this write stays in the copy.
    strcpy(copy.configs[0].currentValue, "/b/");
    EXPECT_STREQ(config.configs[0].currentValue, "/a/");
    // The name is still the same pointer in both, so its text has to outlive every copy.
    EXPECT_EQ(copy.name, config.name);
}

// What both typed reads should give for one name. -5 serves as the untouched mark because a
// successful boolean read stores only 0 or 1.
struct ReadCase {
    const char* what;
    const char* name;
    int stringResult;
    const char* stringValue;  // null: pointer untouched
    int booleanResult;
    int booleanValue;  // -5: untouched
};

TEST_F(ModuleSdkTest, ReadingRules) {
    Config config{};
    module_.addConfigInt(config, "Level", "3");
    module_.addConfigBoolean(config, "Mixed", "True");  // wrong case
    module_.addConfigString(config, "Path", "/x/");
    module_.addConfigBoolean(config, "On", "true");
    // Same name as a later boolean of another type: passed over.
    config.configs.emplace_back();
    // Filled in by hand because the add functions would find Twice and update it, never making a
    // second entry of that name.
    config.configs.back().name = "Twice";
    config.configs.back().type = "string";
    strcpy(config.configs.back().currentValue, "text");
    config.configs.emplace_back();
    config.configs.back().name = "Twice";
    config.configs.back().type = "boolean";
    strcpy(config.configs.back().currentValue, "true");

    const std::vector<ReadCase> cases = {
            {"an int entry is neither a string nor a boolean", "Level", -1, nullptr, -1, -5},
            {"a boolean in another letter case reads 0 but is found", "Mixed", -1, nullptr, 0, 0},
            {"a string entry", "Path", 0, "/x/", -1, -5},
            {"exactly \"true\" reads 1", "On", -1, nullptr, 0, 1},
            {"the search goes on after an entry of another type", "Twice", 0, "text", 0, 1},
            {"a missing name", "Missing", -1, nullptr, -1, -5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        char untouched[] = "untouched";
        // Starts at a known address, so a failed read can be told apart from one that stored some
        // other pointer.
        char* text = untouched;
        EXPECT_EQ(module_.getConfigString(config, test.name, text), test.stringResult);
        if (test.stringValue == nullptr)
            EXPECT_EQ(text, untouched);
        else
            EXPECT_STREQ(text, test.stringValue);
        int flag = -5;
        EXPECT_EQ(module_.getConfigBoolean(config, test.name, flag), test.booleanResult);
        EXPECT_EQ(flag, test.booleanValue);
    }
}

TEST_F(ModuleSdkTest, StringReadPointsAtTheCurrentValue) {
    Config config{};
    module_.addConfigString(config, "Path", "/x/");
    char* text = nullptr;
    ASSERT_EQ(module_.getConfigString(config, "Path", text), 0);
    // The same address means no copy was made: a write through text would change the configuration
    // itself.
    EXPECT_EQ(text, config.configs[0].currentValue);
}

// Values of 4096 bytes or more are cut to at most 4095 bytes, never inside a
// UTF-8 character.
struct CutCase {
    // storedLength is the expected length in bytes, without the closing zero.
    const char* what;
    std::string value;
    size_t storedLength;
};

TEST_F(ModuleSdkTest, LongValuesAreCutAtACharacterBoundary) {
    const std::string e = "\xc3\xa9";             // 2 bytes
    const std::string euro = "\xe2\x82\xac";      // 3 bytes
    const std::string clef = "\xf0\x9d\x84\x9e";  // 4 bytes
    // The limit leaves room for bytes 0 to 4094. After 4094 letters a 2-byte character takes bytes
    // 4094 and 4095; its second byte does not fit, so the whole character goes and 4094 bytes
    // remain. After 4093 letters it takes 4093 and 4094 and fits, giving 4095. The 3-byte and
    // 4-byte cases follow the same count: 4091 letters plus 4 bytes make exactly 4095.
    const std::vector<CutCase> cases = {
            {"4095 bytes fit", std::string(4095, 'a'), 4095},
            {"4096 bytes lose the last", std::string(4096, 'a'), 4095},
            {"far longer values", std::string(100000, 'b'), 4095},
            {"a 2-byte character across the limit", std::string(4094, 'a') + e + "zz", 4094},
            {"a 2-byte character ending at the limit", std::string(4093, 'a') + e + "z", 4095},
            {"a 3-byte character across the limit", std::string(4093, 'a') + euro + "z", 4093},
            {"a 4-byte character across the limit", std::string(4092, 'a') + clef + "z", 4092},
            {"a 4-byte character ending before the limit", std::string(4091, 'a') + clef + "z",
             4095},
            {"a run of stray continuation bytes is cut where it stands",
             std::string(4090, 'a') + std::string(10, '\x80'), 4095},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        Config config{};
        module_.addConfigString(config, "Value", test.value.c_str());
        // The text is not checked for being a number, so an int entry stores and cuts it just as a
        // string entry does.
        module_.addConfigInt(config, "Again", test.value.c_str());
        for (const auto& entry : config.configs) {
            EXPECT_EQ(strlen(entry.defaultValue), test.storedLength);
            EXPECT_EQ(strlen(entry.currentValue), test.storedLength);
            // What is kept must be an unchanged beginning of the value; only the tail may be lost.
            EXPECT_EQ(std::string(entry.currentValue), test.value.substr(0, test.storedLength));
        }
        // Re-declaring an existing entry cuts the same way.
        module_.addConfigString(config, "Value", test.value.c_str());
        // The existing entry is overwritten through the other branch of declare, at index 0
        // because Value was added first.
        EXPECT_EQ(strlen(config.configs[0].currentValue), test.storedLength);

        char buffer[vd::kValueBufferSize];
        // Passes a std::string this time, and the result is the number of bytes stored without the
        // closing zero.
        EXPECT_EQ(vd::storeValue(buffer, test.value), test.storedLength);
        EXPECT_EQ(strlen(buffer), test.storedLength);
    }
}

TEST_F(ModuleSdkTest, StoringStopsAtAnEmbeddedZero) {
    char buffer[vd::kValueBufferSize];
    // The explicit length 5 keeps the zero and "cd" inside the string; without it the string would
    // already end after "ab" and prove nothing.
    EXPECT_EQ(vd::storeValue(buffer, std::string("ab\0cd", 5)), 2u);
    EXPECT_STREQ(buffer, "ab");
    // A null text is stored as an empty value, so the "ab" left in the buffer by the earlier call
    // is gone.
    EXPECT_EQ(vd::storeValue(buffer, static_cast<const char*>(nullptr)), 0u);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
