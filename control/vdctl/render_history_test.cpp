// The history's words: every case of tests/support/history_words.json, which
// the console's page is checked against too, and vdctl's lines of an entry.
#include "control/vdctl/render_history.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <string>
#include <vector>

#include "control/common/json_lines.h"
#include "control/vdctl/render.h"

namespace {

using vdcontrol::Json;

// Turns a JSON array of strings into a vector. A missing or non-array value gives an empty vector,
// since jansson counts no elements in it. Each element must be a string, because json_string_value
// returns null for any other type.
std::vector<std::string> texts(json_t* array) {
    std::vector<std::string> out;
    size_t i;
    json_t* v;
    json_array_foreach(array, i, v) out.push_back(json_string_value(v));
    return out;
}

// EXPECT_TRUE is used because a gtest ASSERT cannot return from a function with a result. On a
// failed load the null document goes back to the caller.
Json cases() {
    json_error_t error;
    Json all(json_load_file(VD_HISTORY_WORDS, 0, &error));
    EXPECT_TRUE(all) << VD_HISTORY_WORDS << ": " << error.text;
    return all;
}

TEST(HistoryWordsTest, EveryCaseReadsAsTheTableSays) {
    Json all = cases();
    json_t* list = json_object_get(all.get(), "cases");
    // A table that failed to load has size 0 and ends the test here, so an empty loop cannot pass
    // for success.
    ASSERT_GT(json_array_size(list), 10u);
    size_t i;
    json_t* c;
    json_array_foreach(list, i, c) {
        const char* name = json_string_value(json_object_get(c, "name"));
        json_t* entry = json_object_get(c, "entry");
        vdctl::EntryWords words = vdctl::entryWords(entry);
        std::vector<std::string> answer = texts(json_object_get(c, "answer"));
        json_t* time = json_object_get(json_object_get(entry, "answer"), "time_ms");
        for (std::string& line : answer) {
            size_t at = line.find("<local time>");
            // The marker "<local time>" is 12 characters long, hence the length replaced. The
            // expected text comes from the entry's own time_ms, so the table needs no fixed clock
            // text.
            if (at != std::string::npos)
                line.replace(at, 12, vdctl::localTime(json_integer_value(time)));
        }
        EXPECT_EQ(words.request, json_string_value(json_object_get(c, "request"))) << name;
        EXPECT_EQ(words.changes, texts(json_object_get(c, "changes"))) << name;
        EXPECT_EQ(words.answer, answer) << name;
        // Whatever the entry, a person reads no JSON.
        for (const std::string& line : words.answer)
            EXPECT_EQ(line.find_first_of("{}"), std::string::npos) << name << ": " << line;
    }
}

TEST(HistoryWordsTest, AnEntryOfNoShapeKnownStillReads) {
    // Members of other types than the rules expect, and an answer that is
    // no object, fall back to "key: value" or the value as it is.
    Json entry(json_loads(R"({"operation": 5, "request": "set it", "changes": {"a": 1},
                              "answer": ["x", {"error": 3}]})",
                          0, nullptr));
    ASSERT_TRUE(entry);
    vdctl::EntryWords words = vdctl::entryWords(entry.get());
    EXPECT_EQ(words.request, "set it");
    // The object is taken as one value and put in round brackets, which keeps braces out of the
    // text.
    EXPECT_EQ(words.changes, std::vector<std::string>{"(a: 1)"});
    // The array becomes a single line, its elements joined by ", ".
    EXPECT_EQ(words.answer, std::vector<std::string>{"x, (error: 3)"});

    Json odd(json_loads(R"({"request": {"type": "all"}, "answer": {"error": 7, "states": "up",
                            "removed": [{"folder": 1}], "secure": "yes"}})",
                        0, nullptr));
    ASSERT_TRUE(odd);
    words = vdctl::entryWords(odd.get());
    EXPECT_EQ(words.request, "type: all");
    // The removed line comes first although "error" precedes it in the input, so the order is not
    // simply that of the members.
    EXPECT_EQ(words.answer, (std::vector<std::string>{"removed (folder: 1)", "error: 7",
                                                      "states: up", "secure: yes"}));
}

}  // namespace
