#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, Validity) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
            {"", true},
            {"plain ascii", true},
            {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
            {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
            {"caf\xe9", false},               // Latin-1
            {"\xc0\x80", false},              // overlong zero
            {"\xe0\x80\xaf", false},          // overlong slash
            {"\xed\xa0\x80", false},          // a surrogate
            {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
            {"\xc3", false},                  // cut short
            {"\xe2\x82", false},              //
            {"\x80", false},                  // a lone continuation byte
            {"\xf8\x88\x80\x80\x80", false},  // five-byte form
    };
    for (const Case& c : cases)
        EXPECT_EQ(vd::isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Utf8Text, CutsLandBetweenCharacters) {
    const std::string text = "ab\xc3\xa9\xe2\x82\xac";  // a b é €
    struct Case {
        size_t limit;
        size_t cut;
    } cases[] = {{100, 7}, {7, 7}, {6, 4}, {5, 4}, {4, 4}, {3, 2}, {2, 2}, {0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(vd::utf8CutLength(text.data(), text.size(), c.limit), c.cut) << c.limit;
    // A run of continuation bytes longer than any character is cut where it stands.
    const std::string broken = "a\x80\x80\x80\x80\x80";
    EXPECT_EQ(vd::utf8CutLength(broken.data(), broken.size(), 5), 5u);
}

TEST(Utf8Text, Latin1BecomesUtf8) {
    EXPECT_EQ(vd::latin1ToUtf8("Caf\xe9"), "Caf\xc3\xa9");
    EXPECT_EQ(vd::latin1ToUtf8("\xa0\xff\x80"), "\xc2\xa0\xc3\xbf\xc2\x80");
    EXPECT_EQ(vd::latin1ToUtf8("ascii only"), "ascii only");
    EXPECT_TRUE(vd::isValidUtf8(vd::latin1ToUtf8(std::string("\x01\x7f\x80\xfe", 4))));
}

}  // namespace
