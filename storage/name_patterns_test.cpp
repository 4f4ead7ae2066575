/*
 * Checks the two matchers directly on short texts, then on texts of a million characters, partly
 * through the functions that apply them to paths and backup names.
 */
#include "storage/name_patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "storage/directories.h"
#include "storage/secure_mode.h"

namespace {

TEST(NamePatterns, PrefixAnySuffix) {
    struct Case {
        // A std::string, because a plain pointer would end the row with the zero byte after "ab".
        std::string text;
        const char* prefix;
        const char* suffix;
        bool expected;
    } cases[] = {
            {"ab", "ab", "", true},
            {"abXYcd", "ab", "cd", true},
            {"abcd", "ab", "cd", true},
            {"abc", "ab", "bc", false},  // prefix and suffix overlap
            {"ab\ncd", "ab", "cd", false},
            {"ab\rcd", "ab", "cd", false},
            {std::string("ab\0cd", 5), "ab", "cd", true},  // "." takes a NUL
            {"xabcd", "ab", "cd", false},
            {"abcdx", "ab", "cd", false},
            {"", "", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vd::matchesPrefixAnySuffix(c.text, c.prefix, c.suffix), c.expected)
                << c.text << " " << c.prefix << " " << c.suffix;
    }
}

TEST(NamePatterns, VolumeNames) {
    for (const char* name : {"1A2B-3C4D", "abcd-EF01", "0000-ffff"})
        EXPECT_TRUE(vd::isVolumeName(name)) << name;
    // Each name breaks a rule: wrong length, a letter beyond F or a wrong separator. "-1A2-B3C4"
    // has nine characters and its hyphen at index 4, so only the digit check at index 0 rejects
    // it.
    for (const char* name : {"ABCD-12345", "1A2B3C4D", "1A2B-3C4", "1A2G-3C4D", "1A2B_3C4D",
                             "emulated", "", "-1A2-B3C4"})
        EXPECT_FALSE(vd::isVolumeName(name)) << name;
}

TEST(NamePatterns, LongOutsideTextIsMatchedWithoutRecursion) {
    // A recursive matcher needs a stack frame per character and overflows
    // far below these lengths.
    const std::string filler(1 << 20, 'a');
    EXPECT_TRUE(startsWithSdcardOrStorage("/storage/" + filler));
    // The single line feed at the very end must still be found behind 1,048,576 other characters.
    EXPECT_FALSE(startsWithSdcardOrStorage("/storage/" + filler + "\n"));
    EXPECT_TRUE(isSecureBackupFilePresent("SecureBackup" + filler + ".zip"));
    EXPECT_FALSE(isSecureBackupFilePresent("SecureBackup" + filler + ".zi"));
    // Rejected by its length alone, before a character is looked at.
    EXPECT_FALSE(vd::isVolumeName(filler));
}

}  // namespace
