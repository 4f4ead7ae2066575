/*
 * Checks the edges of the three text cutters: which delimiter or marker counts, what comes back
 * when none is found, and where a filter over its limit is cut. The limit is one more than the
 * bytes that may be kept, so 4000 leaves at most 3999. The fixture's log text tells a cut at a
 * separator from the forced cut, which logs an error.
 */
#include <gtest/gtest.h>

#include "base/utf8_text.h"
#include "storage/text_cut.h"
#include "tests/support/device_root_fixture.h"

namespace {

class TextCut : public vdtest::DeviceRootTest {};

TEST_F(TextCut, SubstrNthPlaceCutsAfterTheNthDelimiter) {
    // For n = 2 the search starts at index 1, finds "/" at 8 and then at 18, and keeps 19
    // characters. An n below 1 is handled before the empty text, so "" gives "" for 0 but
    // "UNKNOWN" for 1.
    struct Case {
        const char* text;
        const char* delimiter;
        int n;
        const char* expected;
    } cases[] = {
            {"/storage/1A2B-3C4D/Tarvik/logs/", "/", 2, "/storage/1A2B-3C4D/"},
            {"/storage/1A2B-3C4D/Tarvik/logs/", "/", 1, "/storage/"},
            {"/storage/1A2B-3C4D/Tarvik/logs/", "/", 9, "UNKNOWN"},
            {"/sdcard/Tarvik/qxdm/", "/", 1, "/sdcard/"},
            {"/", "/", 1, "UNKNOWN"},  // index 0 is never a match
            {"//", "/", 1, "//"},
            {"a::b::c", "::", 2, "a::b:"},  // up to the match's first character
            {"abc", "/", 0, "a"},
            {"abc", "/", -3, "a"},
            {"", "/", 0, ""},
            {"", "/", 1, "UNKNOWN"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substrNthPlace(c.text, c.delimiter, c.n), c.expected) << c.text << " " << c.n;
}

TEST_F(TextCut, TruncateFromSubstringKeepsWhatFollowsTheFirstMarker) {
    EXPECT_EQ(truncateFromSubstring("OK:/data/a.zip OK:b", "OK:"), "/data/a.zip OK:b");
    // An empty marker matches at index 0, so nothing is cut off.
    EXPECT_EQ(truncateFromSubstring("text", ""), "text");
    EXPECT_EQ(truncateFromSubstring("FAIL:no space", "OK:"), "");
    EXPECT_NE(logText().find("truncateFromSubstring::substring not found in orginal string"),
              std::string::npos);
}

TEST_F(TextCut, TruncateFilterCutsAtTheLastSeparatorBeforeTheLimit) {
    std::string words(3990, 'a');
    words[3000] = ' ';
    words += " tail-that-does-not-fit";  // the blank at 3990 is the last in range
    std::string commas = std::string(2500, 'b') + "," + std::string(2000, 'c');
    std::string atLimit = std::string(3999, 'd') + " e";  // blank at index 3999
    std::string blankAtZero = " " + std::string(4100, 'f');

    EXPECT_EQ(truncateFilter(words, 4000), words.substr(0, 3990));
    EXPECT_EQ(truncateFilter(commas, 4000), commas.substr(0, 2500));
    EXPECT_EQ(truncateFilter(atLimit, 4000), atLimit.substr(0, 3999));
    // Checked before the next call, which does log this error.
    EXPECT_EQ(logText().find("Error::filter"), std::string::npos);

    // Index 0 is never a cut point.
    EXPECT_EQ(truncateFilter(blankAtZero, 4000), blankAtZero.substr(0, 3999));
    EXPECT_NE(logText().find("Error::filter provided is not proper without any space or comma"),
              std::string::npos);
}

TEST_F(TextCut, TruncateFilterNeverReadsPastAShortFilter) {
    EXPECT_EQ(truncateFilter("tag:V *:S", 4000), "tag:V *:S");
    EXPECT_EQ(truncateFilter("abcd", 5), "abcd");
    // Six bytes exceed the four allowed; the search runs back from index 4 and stops at the blank
    // at 2.
    EXPECT_EQ(truncateFilter("ab cde", 5), "ab");
    // Zero is answered first, as limit - 1 would wrap round to a huge unsigned value.
    EXPECT_EQ(truncateFilter("anything", 0), "");
}

TEST_F(TextCut, ATruncatedFilterNeverEndsInsideACharacter) {
    struct Case {
        std::string filter;
        // A character that would end past the first 3999 bytes is dropped whole: a pair at 3998
        // and 3999 leaves 3998, while the same pair at 3997 and 3998 still fits.
        size_t kept;
    } cases[] = {
            {std::string(3998, 'a') + "\xc3\xa9" + std::string(10, 'b'), 3998},  // é at 3998
            {std::string(3997, 'a') + "\xe2\x82\xac" + "b", 3997},               // € at 3997
            {std::string(3996, 'a') + "\xf0\x9f\x98\x80" + "b", 3996},           // a 4-byte one
            {std::string(3997, 'a') + "\xc3\xa9" + "b", 3999},  // ends right after é
    };
    for (const Case& c : cases) {
        std::string cut = truncateFilter(c.filter, 4000);
        EXPECT_EQ(cut, c.filter.substr(0, c.kept));
        EXPECT_TRUE(vd::isValidUtf8(cut));
    }
}

}  // namespace
