#include <gtest/gtest.h>

#include "storage/card_root.h"
#include "storage/storage_location.h"
#include "tests/support/device_root_fixture.h"

namespace {

class CardRoot : public vdtest::DeviceRootTest {};

TEST_F(CardRoot, ParentComponents) {
    struct Case {
        const char* path;
        bool climbs;
    } cases[] = {
            {"/storage/1A2B-3C4D/", false},
            {"/storage/../data/", true},
            {"/storage/1A2B-3C4D/..", true},
            {"..", true},
            {"../x", true},
            {"/storage/..x/", false},
            {"/storage/x../", false},
            {"/storage/./", false},
            {"/storage//1A2B/", false},
            {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vd::hasParentComponent(c.path), c.climbs) << c.path;
}

TEST_F(CardRoot, AcceptableCardRootsFitTheRootBuffer) {
    std::string longest = "/storage/" + std::string(vd::kMaxRootLength - 10, 'a') + "/";
    ASSERT_EQ(longest.size(), vd::kMaxRootLength);
    EXPECT_TRUE(vd::isAcceptableCardRoot("/storage/1A2B-3C4D/"));
    EXPECT_TRUE(vd::isAcceptableCardRoot(longest));
    EXPECT_FALSE(vd::isAcceptableCardRoot(longest + "b"));
    EXPECT_FALSE(vd::isAcceptableCardRoot("/storage/1A2B-3C4D/../../data/"));
}

TEST_F(CardRoot, UnreachableServiceGivesInternalStorage) {
    EXPECT_EQ(getSDCARD_path(), "/sdcard/");
}

}  // namespace
