/*
 * Exercises the property store through its public calls, and looks at the files behind it where
 * the calls alone can't show the result. The tests cover defaults, name and length limits, a
 * reader racing a writer, the parsing of the API level and the skipped write of an unchanged
 * value. The fixture's device root holds the store, so a test can also plant or remove a property
 * file directly.
 */
#include "host/properties.h"

#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

class Properties : public vdtest::DeviceRootTest {};

TEST_F(Properties, ReadGivesTheValueOrTheDefault) {
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("persist.sys.vd.autostart", value, "false"), 5);
    EXPECT_STREQ(value, "false");
    // A null default reads as the empty string, so the length is 0.
    EXPECT_EQ(property_get("persist.sys.vd.autostart", value, nullptr), 0);
    EXPECT_STREQ(value, "");
    ASSERT_EQ(property_set("persist.sys.vd.autostart", "true"), 0);
    EXPECT_EQ(readFile("/dev/__properties__/persist.sys.vd.autostart"), "true");
    EXPECT_EQ(property_get("persist.sys.vd.autostart", value, "false"), 4);
    EXPECT_STREQ(value, "true");
    // A property set to the empty string is still set: the read below gives length 0 and not the
    // default "false".
    ASSERT_EQ(property_set("persist.sys.vd.autostart", ""), 0);
    EXPECT_EQ(property_get("persist.sys.vd.autostart", value, "false"), 0);
    EXPECT_STREQ(value, "");
}

TEST_F(Properties, TheStoreFolderIsCreatedWhenMissing) {
    vdtest::removeTree(hostPath("/dev"));
    ASSERT_EQ(property_set("a.b", "c"), 0);
    EXPECT_EQ(readFile("/dev/__properties__/a.b"), "c");
}

TEST_F(Properties, NameAndValueLimits) {
    // The name rule allows 256 characters, but a host file name holds at most
    // 255 bytes, so the longest name the store can keep is 255 characters.
    std::string longest(255, 'a');
    std::string tooLong(257, 'a');
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
            {"ro.build.version.sdk", true},
            {"A-Z_a.z:0@9", true},
            {longest, true},
            {"", false},
            {".hidden", false},
            {tooLong, false},
            {"a/b", false},
            {"a b", false},
            {"a\nb", false},
            {"../x", false},
            {"é", false},
    };
    // Both calls must agree on each name, so a refusal by property_set here comes from the name
    // rule.
    for (const Case& c : cases) {
        EXPECT_EQ(property_set(c.name.c_str(), "v"), c.ok ? 0 : -1) << c.name;
        EXPECT_EQ(host::isValidPropertyName(c.name.c_str()), c.ok) << c.name;
    }
    EXPECT_TRUE(host::isValidPropertyName(std::string(256, 'a').c_str()));
    // The name passes the rule, but the rename to a 256-byte file name fails, and property_set
    // reports that as -1.
    EXPECT_EQ(property_set(std::string(256, 'a').c_str(), "v"), -1);
    std::string value91(91, 'x');
    std::string value92(92, 'x');
    ASSERT_EQ(property_set("p", value91.c_str()), 0);
    EXPECT_EQ(property_set("p", value92.c_str()), -1);
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("p", value, ""), 91);
    EXPECT_EQ(std::string(value), value91);  // the failed write changed nothing
    // A bad name reads as unset: the default "d" comes back with its length 1.
    EXPECT_EQ(property_get("../x", value, "d"), 1);
    EXPECT_STREQ(value, "d");
}

TEST_F(Properties, AnOverlongStoredValueIsCutToTheBuffer) {
    // Planted directly, since property_set refuses more than 91 bytes. The read stops at 91 to
    // leave room for the terminator.
    writeFile("/dev/__properties__/big", std::string(500, 'y'));
    char value[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("big", value, ""), 91);
}

TEST_F(Properties, AReaderNeverSeesATornValue) {
    // Both values fill the 91 bytes, so a mixture or a shortened value would equal neither.
    const std::string a(91, 'a');
    const std::string b(91, 'b');
    ASSERT_EQ(property_set("torn", a.c_str()), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Round 0 writes b over the stored a, and the rounds then alternate, so no write is
        // skipped as unchanged.
        for (int i = 0; i < 2000; ++i)
            property_set("torn", (i % 2 ? a : b).c_str());
        done = true;
    });
    int reads = 0;
    char value[PROPERTY_VALUE_MAX];
    // Reads at least 100 times even if the writer finishes first.
    while (!done || reads < 100) {
        property_get("torn", value, "");
        std::string v(value);
        ASSERT_TRUE(v == a || v == b) << v;
        ++reads;
    }
    writer.join();
}

TEST_F(Properties, ApiLevelFromTheSdkProperty) {
    struct Case {
        const char* value;  // null: unset
        // "34x" fails on the rest after the digits. " 34" fails on its first character, which
        // strtol alone would have skipped.
        int level;
    } cases[] = {{nullptr, -1}, {"34", 34},  {"35", 35}, {"", -1},
                 {"abc", -1},   {"34x", -1}, {" 34", -1}};
    for (const Case& c : cases) {
        // The first case may find no file to remove, so the result of unlink is not checked.
        if (c.value == nullptr) {
            ::unlink(hostPath("/dev/__properties__/ro.build.version.sdk").c_str());
        } else {
            ASSERT_EQ(property_set("ro.build.version.sdk", c.value), 0);
        }
        EXPECT_EQ(android_get_device_api_level(), c.level) << (c.value ? c.value : "unset");
    }
}

}  // namespace

namespace {

TEST_F(Properties, WritingTheSameValueLeavesTheFileAlone) {
    ASSERT_EQ(property_set("same", "value"), 0);
    struct stat before;
    ASSERT_EQ(::stat(hostPath("/dev/__properties__/same").c_str(), &before), 0);
    ASSERT_EQ(property_set("same", "value"), 0);
    struct stat after;
    ASSERT_EQ(::stat(hostPath("/dev/__properties__/same").c_str(), &after), 0);
    // A real write creates its temporary file while the old one still exists, so the renamed file
    // would have another inode number.
    EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
    // A prefix or an extension of the stored value is a change.
    ASSERT_EQ(property_set("same", "val"), 0);
    EXPECT_EQ(readFile("/dev/__properties__/same"), "val");
    ASSERT_EQ(property_set("same", "value!"), 0);
    EXPECT_EQ(readFile("/dev/__properties__/same"), "value!");
}

}  // namespace
