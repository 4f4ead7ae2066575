#include "modules/onetouch.h"

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

class OneTouchTest : public vdtest::DeviceRootTest {
  protected:
    vd::Mutex fileLock_;
};

// Covers both ends of the table and some keys between them. 0, 23 and -1 lie just outside or below
// it and must fall back to "default".
TEST_F(OneTouchTest, KeyLookups) {
    EXPECT_EQ(returnOneTouchModuleKey(1), "audio");
    EXPECT_EQ(returnOneTouchModuleKey(6), "audio_wifi");
    EXPECT_EQ(returnOneTouchModuleKey(7), "battery");
    EXPECT_EQ(returnOneTouchModuleKey(12), "bluetooth");
    EXPECT_EQ(returnOneTouchModuleKey(21), "wifi");
    EXPECT_EQ(returnOneTouchModuleKey(22), "default");
    EXPECT_EQ(returnOneTouchModuleKey(0), "default");
    EXPECT_EQ(returnOneTouchModuleKey(23), "default");
    EXPECT_EQ(returnOneTouchModuleKey(-1), "default");
}

TEST_F(OneTouchTest, ModeFollowsItsProperty) {
    EXPECT_FALSE(isZqOneTouchModeEnabled());
    // Upper case must leave the mode off, because the comparison is exact.
    setProperty("persist.sys.vd.one_touch", "TRUE");
    EXPECT_FALSE(isZqOneTouchModeEnabled());
    setProperty("persist.sys.vd.one_touch", "true");
    EXPECT_TRUE(isZqOneTouchModeEnabled());
}

TEST_F(OneTouchTest, ProfileIndexFromTheProperty) {
    EXPECT_EQ(getOneTouchModFromProp(), 22);  // unset
    // Text after the digits is ignored, so "3abc_1" is 3. Numbers such as -4, 0 and 23 come back
    // unchanged although no profile has them; the key lookup turns them into "default" later. A
    // missing underscore, missing digits or a number too large for int gives 22.
    const std::pair<const char*, int> cases[] = {
            {"6_2", 6}, {"3abc_1", 3}, {"  4_0", 4},  {"+5_1", 5}, {"-4_0", -4},
            {"7", 22},  {"", 22},      {"abc_1", 22}, {"_1", 22},  {"99999999999_1", 22},
            {"0_1", 0}, {"23_0", 23},
    };
    for (const auto& c : cases) {
        setProperty("persist.sys.vd.one_touch_module_time", c.first);
        EXPECT_EQ(getOneTouchModFromProp(), c.second) << c.first;
    }
}

TEST_F(OneTouchTest, CopiesTheChosenProfileOverThePrimaryFile) {
    struct Case {
        const char* property;
        const char* key;
    };
    // The unset property first: the later cases set it.
    const Case cases[] = {{nullptr, "default"}, {"6_2", "audio_wifi"}, {"7", "battery"},
                          {"0_1", "default"},   {"23_0", "default"},   {"x", "default"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        if (c.property != nullptr)
            setProperty("persist.sys.vd.one_touch_module_time", c.property);
        std::string source = std::string("/sdcard/Tarvik/onetouch/") + c.key + "/config.json";
        writeFile(source, std::string("{\"profile\": \"") + c.key + "\"}");
        EXPECT_EQ(copyOneTouchConfigFilePath(service_, fileLock_), source);
        EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), readFile(source));
    }
    EXPECT_NE(logText().find("OneTouch::File copied successfully at destination"),
              std::string::npos);
}

TEST_F(OneTouchTest, AMissingProfileKeepsThePrimaryFile) {
    setProperty("persist.sys.vd.one_touch_module_time", "3_1");
    writeFile("/sdcard/Tarvik/config.json", "previous");
    EXPECT_EQ(copyOneTouchConfigFilePath(service_, fileLock_),
              "/sdcard/Tarvik/onetouch/audio_bluetooth/config.json");
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "previous");
    EXPECT_NE(logText().find("OneTouch::File copied failed"), std::string::npos);
}

TEST_F(OneTouchTest, NumberRangeIncludesBothBounds) {
    EXPECT_TRUE(isNumberInRange(0, 0, 22));
    EXPECT_TRUE(isNumberInRange(22, 0, 22));
    EXPECT_FALSE(isNumberInRange(23, 0, 22));
    EXPECT_FALSE(isNumberInRange(-1, 0, 5));
}

}  // namespace
