// The device profile's values: what each key accepts.
#include "control/service/profile.h"

#include <gtest/gtest.h>

namespace {

TEST(ProfileTest, EachKeyAcceptsItsFormOnly) {
    struct Case {
        const char* key;
        const char* value;
        bool ok;
    } cases[] = {
            {"card-present", "true", true},
            {"card-present", "yes", false},
            {"card-path", "", true},
            {"card-path", "/storage/1A2B-3C4D/", true},
            {"card-path", "/storage/1A2B-3C4D", false},
            {"card-path", "/sdcard/", false},
            {"card-path", "/storage/../", false},
            {"card-path", "/storage/a/b/", false},
            {"work-profile-user", "10", true},
            {"work-profile-user", "", true},
            {"work-profile-user", "ten", false},
            {"delete-log-type", "2", true},
            {"delete-log-type", "3", false},
            {"product-version", "13.0.99.1", true},
            {"product-version", "", false},
            {"product-version", "13\n0", false},
            {"password-file", "/data/pw", true},
            {"password-file", "pw", false},
            {"password-file", "/data/vd_service/../pw", false},
            {"password-file", "/data/./pw", false},
            {"password-file", "/data//pw", false},
            {"password-file", "/data/pw/", false},
            {"password-file", "/data/..pw", true},
            {"colour", "red", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(vdservice::checkProfileValue(c.key, c.value, reason), c.ok)
                << c.key << "=" << c.value;
        EXPECT_EQ(reason.empty(), c.ok) << reason;
    }
}

TEST(ProfileTest, DefaultsFillWhatIsNotStored) {
    auto values = vdservice::withDefaults({{"card-present", "true"}, {"stale-key", "x"}});
    // The size is compared before operator[] is used, because that operator would add a missing
    // key and change the count.
    EXPECT_EQ(values.size(), vdservice::profileKeys().size());
    EXPECT_EQ(values["card-present"], "true");
    EXPECT_EQ(values["delete-log-type"], "0");
    EXPECT_EQ(values.count("stale-key"), 0u);
}

TEST(ProfileTest, APasswordFileWithADotDotPartIsRefusedWithItsReason) {
    std::string reason;
    EXPECT_FALSE(
            vdservice::checkProfileValue("password-file", "/data/vd_service/../../etc/pw", reason));
    EXPECT_EQ(reason,
              "password-file: \"/data/vd_service/../../etc/pw\" has a \"..\" part; give the "
              "file's path without it");
}

}  // namespace
