#include <gtest/gtest.h>

#include "storage/cope_mode.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

class CopeMode : public vdtest::DeviceRootTest {
  protected:
    vdtest::FakePeer peer;
};

TEST_F(CopeMode, OnlyTheExactTrueIsCopeMode) {
    ASSERT_TRUE(peer.start());
    struct Case {
        const char* answer;
        bool cope;
    } cases[] = {{"true", true}, {"false", false}, {"TRUE", false}, {"true ", false}, {"", false}};
    for (const Case& c : cases) {
        peer.setOrgOwnedDevice(c.answer);
        EXPECT_EQ(isDeviceInCopeMode(service_), c.cope) << c.answer;
    }
    EXPECT_EQ(peer.count(vdcode::isOrgOwnedDevice), 5u);
}

TEST_F(CopeMode, ExceptionOrBadStatusIsNoCopeMode) {
    ASSERT_TRUE(peer.start());
    peer.setReply(vdcode::isOrgOwnedDevice, vdtest::reply::exception());
    EXPECT_FALSE(isDeviceInCopeMode(service_));
    peer.setReply(vdcode::isOrgOwnedDevice, vdtest::reply::statusNarrow("true", 1));
    EXPECT_FALSE(isDeviceInCopeMode(service_));
    peer.dropNext(vdcode::isOrgOwnedDevice);
    peer.clearScript(vdcode::isOrgOwnedDevice);
    EXPECT_FALSE(isDeviceInCopeMode(service_));
}

}  // namespace
