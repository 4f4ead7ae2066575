#include <stdlib.h>

#include <gtest/gtest.h>

#include "config/config_validate.h"
#include "tests/support/config_fixture.h"

using namespace vdtest;

namespace {

class ConfigValidateTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        installModules({tarvikSettings(),
                        new TestModule("Mod", {{"Count", "int", "12", {}},
                                               {"Mode", "list", "0", {"a", "b", "c"}},
                                               {"Flag", "boolean", "false", {}},
                                               {"Text", "string", "t", {}}}),
                        oneTouchModule()});
        current_ = document();
    }

    int validate(const std::string& text) {
        std::vector<char> buffer = cText(text);
        return validateConfig(table_, buffer.data());
    }

    // The current document with one text replaced.
    std::string with(const std::string& from, const std::string& to) {
        std::string text = replaced(current_, from, to);
        // A pattern that does not occur would leave the document valid and unchanged; this reports
        // the stale pattern itself instead of a puzzling result later.
        EXPECT_NE(text, current_) << from;
        return text;
    }

    std::string current_;
};

TEST_F(ConfigValidateTest, TheCurrentDocumentIsValid) {
    EXPECT_EQ(validate(current_), 0);
}

// One replacement: `from` is a piece of the document that ends in a quoted value, and `value` is
// the text put between those last quotes.
struct ValueCase {
    const char* type;
    const char* from;
    const char* value;
    int expected;
};

TEST_F(ConfigValidateTest, ValuesMustFitTheirType) {
    // The int rows show that the rule is about printed length: "x" passes since it reads as 0, one
    // character like itself, while "ab" fails. "99999999999" has eleven digits, more than an int
    // can print.
    const ValueCase cases[] = {
            {"int", "\"value\": \"12\"", "12", 0},
            {"int", "\"value\": \"12\"", "-7", 0},
            {"int", "\"value\": \"12\"", "+5", -1},
            {"int", "\"value\": \"12\"", "012", -1},
            {"int", "\"value\": \"12\"", "ab", -1},
            {"int", "\"value\": \"12\"", "x", 0},
            {"int", "\"value\": \"12\"", "99999999999", -1},
            {"list", "\"type\": \"list\", \"value\": \"0\"", "2", 0},
            {"list", "\"type\": \"list\", \"value\": \"0\"", "-2", -1},
            {"boolean", "\"name\": \"Flag\", \"type\": \"boolean\", \"value\": \"false\"", "true",
             0},
            {"boolean", "\"name\": \"Flag\", \"type\": \"boolean\", \"value\": \"false\"", "True",
             -1},
            {"string", "\"value\": \"t\"", "anything at all", 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        std::string from = c.from;
        // Keeps `from` up to the opening quote of its value. For "value": "12", 13 characters
        // long, the search starts at index 11, before the closing quote, and finds the quote at
        // index 9; the first ten characters stay, then the new value and a closing quote follow.
        std::string to = from.substr(0, from.rfind('"', from.size() - 2) + 1) + c.value + "\"";
        size_t before = logText().size();
        // Calls replaced directly rather than with(), because the first row puts "12" back in
        // place of "12" and with() would report the unchanged text.
        EXPECT_EQ(validate(replaced(current_, from, to)), c.expected);
        bool logged =
                logText().find("Value recived does not fit the expected format it was defined for",
                               before) != std::string::npos;
        // The message must appear exactly when the value is refused, which shows that the refusal
        // came from the value check and not from an earlier one.
        EXPECT_EQ(logged, c.expected != 0);
    }
}

TEST_F(ConfigValidateTest, ModulesMayComeInAnyOrder) {
    // The real document with its first and last module swapped.
    size_t mod = current_.find("\"Mod\": ");
    size_t touch = current_.find(", \"OneTouchModule\": ");
    // Skips the opening brace at index 0 and stops two characters before "Mod", leaving out the
    // comma and the space.
    std::string tarvik = current_.substr(1, mod - 3);
    std::string modPart = current_.substr(mod, touch - mod);
    // Starts after the comma and space at `touch` and leaves out the closing brace of the whole
    // document, so the three parts can be joined again in another order.
    std::string touchPart = current_.substr(touch + 2, current_.size() - touch - 3);
    EXPECT_EQ(validate("{" + touchPart + ", " + modPart + ", " + tarvik + "}"), 0);
}

TEST_F(ConfigValidateTest, RejectsEveryShapeThatDoesNotFitTheTable) {
    // `line` is a piece of the log line the shape must cause, so a case fails if the document is
    // refused for a different reason.
    struct Shape {
        const char* what;
        std::string text;
        const char* line;
    };
    size_t touch = current_.find(", \"OneTouchModule\": ");
    // Each edit has to get past the checks that come before the one it aims at. Renaming "Mod"
    // keeps the module count right and so fails at the lookup, with the array error. The numeric
    // name leaves two spaces in its message because the received name prints as empty text.
    const Shape shapes[] = {
            {"not JSON", "{\"Mod\": ", "error: on line"},
            {"a module fewer", current_.substr(0, touch) + "}",
             "The number of elements in the recived Json string is not equal to the number sent"},
            {"a top-level array", "[]",
             "The number of elements in the recived Json string is not equal to the number sent"},
            {"a module renamed", with("\"Mod\": ", "\"Other\": "),
             "Error in module JSON format expected array"},
            {"settings not an array",
             with("\"Mod\": {\"settings\": ", "\"Mod\": {\"settings\": \"x\", \"other\": "),
             "Error in module JSON format expected array"},
            {"a setting fewer",
             with(", {\"name\": \"Text\", \"type\": \"string\", \"value\": \"t\", \"list\": []}",
                  ""),
             "Error wrong number of elements returned in module Mod"},
            {"another name", with("\"name\": \"Count\"", "\"name\": \"Counter\""),
             "Error setting name was not the same Counter Count"},
            {"a name that is no string", with("\"name\": \"Count\"", "\"name\": 5"),
             "Error setting name was not the same  Count"},
            {"another type",
             with("\"name\": \"Count\", \"type\": \"int\"",
                  "\"name\": \"Count\", \"type\": \"string\""),
             "Error setting type was not the same"},
            {"a value that is no string", with("\"value\": \"12\"", "\"value\": 12"),
             "Value was not pressent"},
            {"list not an array",
             with("\"value\": \"t\", \"list\": []", "\"value\": \"t\", \"list\": 0"),
             "Error in module JSON format expected array"},
            {"a choice fewer", with("[\"a\", \"b\", \"c\"]", "[\"a\", \"b\"]"),
             "Error list values do not match"},
            {"a choice changed", with("[\"a\", \"b\", \"c\"]", "[\"a\", \"B\", \"c\"]"),
             "Error list values do not match"},
            {"a NUL escape", with("\"value\": \"t\"", "\"value\": \"t\\u0000\""), "error: on line"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.what);
        size_t before = logText().size();
        EXPECT_EQ(validate(s.text), -1);
        // On a failure, prints just what this shape added to the log.
        EXPECT_NE(logText().find(s.line, before), std::string::npos) << logText().substr(before);
    }
}

// The additional choice "d" lies past the table's three and is never read. With a repeated key the
// parser keeps the last value: "ab" then "13" passes, and the reverse order fails.
TEST_F(ConfigValidateTest, AcceptsAChoiceMoreAndDuplicateKeysTakeTheLaterOne) {
    EXPECT_EQ(validate(with("[\"a\", \"b\", \"c\"]", "[\"a\", \"b\", \"c\", \"d\"]")), 0);
    EXPECT_EQ(validate(with("\"value\": \"12\"", "\"value\": \"ab\", \"value\": \"13\"")), 0);
    EXPECT_EQ(validate(with("\"value\": \"12\"", "\"value\": \"13\", \"value\": \"ab\"")), -1);
}

TEST_F(ConfigValidateTest, NullTextIsInvalid) {
    EXPECT_EQ(validateConfig(table_, nullptr), -1);
}

}  // namespace
