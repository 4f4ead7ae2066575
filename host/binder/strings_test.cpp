/*
 * Runs tables of input and expected output through the public constructors of String16 and
 * String8, then converts mixed text both ways. The invalid inputs pin down how many replacement
 * characters come out, not just that some do.
 */
#include <gtest/gtest.h>
#include <utils/String16.h>
#include <utils/String8.h>

namespace {

using android::String16;
using android::String8;

// The literal after "a\xFF" is split because a hex escape would otherwise swallow the b as another
// digit. The overlong and surrogate rows expect one replacement per byte, since decoding resumes
// at the next byte.
TEST(Strings, Utf8ToUtf16) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string units;
    } cases[] = {
            {"ascii", "abc", u"abc"},
            {"latin-1 range", "\xC3\xA9", u"\u00E9"},
            {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
            {"astral: a surrogate pair", "\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
            {"invalid lead byte",
             "a\xFF"
             "b",
             std::u16string{'a', 0xFFFD, 'b'}},
            {"truncated sequence", "\xC3", std::u16string{0xFFFD}},
            {"overlong slash", "\xC0\xAF", std::u16string{0xFFFD, 0xFFFD}},
            {"encoded surrogate", "\xED\xA0\x80", std::u16string{0xFFFD, 0xFFFD, 0xFFFD}},
            {"embedded zero with length", std::string("a\0b", 3), std::u16string{'a', 0, 'b'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String16(c.utf8.data(), c.utf8.size()).units(), c.units) << c.what;
    // Null gives an empty string without reaching strlen.
    EXPECT_EQ(String16(static_cast<const char*>(nullptr)).size(), 0u);
    EXPECT_EQ(String16("a\0b").size(), 1u);  // a C string ends at its zero
}

// U+0141 splits into 5 and 1, giving C5 81. A lone surrogate becomes EF BF BD, and the unit after
// it is kept.
TEST(Strings, Utf16ToUtf8) {
    struct Case {
        const char* what;
        std::u16string units;
        std::string utf8;
    } cases[] = {
            {"ascii", u"abc", "abc"},
            {"U+0141", u"\u0141", "\xC5\x81"},
            {"U+20AC", u"\u20AC", "\xE2\x82\xAC"},
            {"surrogate pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
            {"lone high surrogate", std::u16string{0xD800, 'a'},
             "\xEF\xBF\xBD"
             "a"},
            {"lone low surrogate", std::u16string{0xDC00}, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String8(String16(c.units)).str(), c.utf8) << c.what;
}

// The text holds sequences of one to four bytes, so each length is both decoded and encoded.
TEST(Strings, RoundTripKeepsValidText) {
    const char* text = "config \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(String8(String16(text)).str(), text);
    EXPECT_EQ(String16(String8(text)), String16(text));
}

}  // namespace
