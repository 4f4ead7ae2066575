#include "service/work_profile.h"

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

class WorkProfile : public vdtest::DeviceRootTest {};

TEST_F(WorkProfile, WithoutServiceNothingIsGrantedOrFound) {
    EXPECT_EQ(isPermissionGrantedToDeployConfig(service_), -1);
    EXPECT_TRUE(logHas("Failed to obtain a handle on vd_service"));
    EXPECT_EQ(getCopeModeWorkProfilePath(service_), "");
    EXPECT_TRUE(logHas("getCopeModeWorkProfilePath()::Failed to obtain a handle on vd_service"));
    updateValidUserStatus(service_, true);  // nothing to report to; must not fail
    EXPECT_FALSE(validUserFlag);
}

}  // namespace

namespace {

class WorkProfileWithService : public WorkProfile {
  protected:
    void SetUp() override {
        WorkProfile::SetUp();
        // A failed assertion during set-up keeps the test body from running, so no test goes on
        // without its peer.
        ASSERT_TRUE(peer.start());
    }
    vdtest::FakePeer peer;
};

TEST_F(WorkProfileWithService, PermissionIsTheServiceAnswer) {
    for (int valid : {1, 0, 7}) {
        peer.setUserValidToDeploy(valid);
        EXPECT_EQ(isPermissionGrantedToDeployConfig(service_), valid);
    }
    peer.setReply(vdcode::isUserValidToDeploy, vdtest::reply::exception());
    EXPECT_EQ(isPermissionGrantedToDeployConfig(service_), -1);
}

TEST_F(WorkProfileWithService, WorkProfilePathFromTheUserId) {
    struct Case {
        const char* id;
        const char* path;
    } cases[] = {
            {"10", "/mnt/user/10/emulated/10/Tarvik/"},
            {"0", "/mnt/user/0/emulated/0/Tarvik/"},
            {"", ""},
            {"..", ""},
            {"10/../../..", ""},
            {"10 ", ""},
            {"-1", ""},
            {"1a", ""},
    };
    for (const Case& c : cases) {
        peer.setCopeModeUserID(c.id);
        EXPECT_EQ(getCopeModeWorkProfilePath(service_), c.path) << c.id;
    }
    EXPECT_TRUE(logHas("getCopeModeWorkProfilePath()::refusing user id 10/../../.."));
}

TEST_F(WorkProfileWithService, ValidUserStatusIsReported) {
    updateValidUserStatus(service_, true);
    updateValidUserStatus(service_, false);
    ASSERT_TRUE(peer.waitForRequest(vdcode::updateValidUserStatus, 2));
    EXPECT_EQ(vdtest::RequestReader(peer.request(vdcode::updateValidUserStatus, 0)).int32(), 1);
    EXPECT_EQ(vdtest::RequestReader(peer.request(vdcode::updateValidUserStatus, 1)).int32(), 0);
}

}  // namespace
