#include <gtest/gtest.h>

#include "storage/card_root.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

class CardRoot : public vdtest::DeviceRootTest {};

// Only a component of exactly two dots climbs: "..x" and "x.." are ordinary names, and a single
// dot or a doubled slash stays in place.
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
    // Nine characters of "/storage/", 117 letters and the closing slash make 127, exactly the
    // limit, so one more character must be refused.
    std::string longest = "/storage/" + std::string(vd::kMaxRootLength - 10, 'a') + "/";
    ASSERT_EQ(longest.size(), vd::kMaxRootLength);
    EXPECT_TRUE(vd::isAcceptableCardRoot("/storage/1A2B-3C4D/"));
    EXPECT_TRUE(vd::isAcceptableCardRoot(longest));
    EXPECT_FALSE(vd::isAcceptableCardRoot(longest + "b"));
    EXPECT_FALSE(vd::isAcceptableCardRoot("/storage/1A2B-3C4D/../../data/"));
    // A Latin-1 byte from the service's narrow string: the log folders made
    // from it could not be stored in the document.
    EXPECT_FALSE(vd::isAcceptableCardRoot("/storage/Caf\xe9/"));
}

TEST_F(CardRoot, UnreachableServiceGivesInternalStorage) {
    EXPECT_EQ(getSDCARD_path(service_), "/sdcard/");
}

}  // namespace

namespace {

class CardRootWithService : public vdtest::DeviceRootTest {
  protected:
    vdtest::FakePeer peer;
};

TEST_F(CardRootWithService, ServicePathOrInternalStorage) {
    ASSERT_TRUE(peer.start());
    peer.setSDcardPath("/storage/1A2B-3C4D/");
    EXPECT_EQ(getSDCARD_path(service_), "/storage/1A2B-3C4D/");
    peer.setReply(vdcode::getSDcardPath, vdtest::reply::statusNarrow("/storage/1A2B-3C4D/", 1));
    EXPECT_EQ(getSDCARD_path(service_), "/sdcard/");
    peer.clearScript(vdcode::getSDcardPath);
    // A root that climbs out of its folder is refused.
    peer.setSDcardPath("/storage/../data/");
    EXPECT_EQ(getSDCARD_path(service_), "/sdcard/");
    EXPECT_NE(logText().find("getSDCARD_path::refusing card path /storage/../data/"),
              std::string::npos);
}

}  // namespace
