#include "service/work_profile.h"

#include "config/secure_copy.h"

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

const std::string kSecureConfig =
        "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/config.json";

class WorkProfile : public vdtest::DeviceRootTest {
  protected:
    bool logHas(const std::string& text) { return logText().find(text) != std::string::npos; }
};

TEST_F(WorkProfile, WithoutServiceNothingIsGrantedOrFound) {
    EXPECT_EQ(isPermissionGrantedToDeployConfig(), -1);
    EXPECT_TRUE(logHas("Failed to obtain a handle on vd_service"));
    EXPECT_EQ(getCopeModeWorkProfilePath(), "");
    EXPECT_TRUE(logHas("getCopeModeWorkProfilePath()::Failed to obtain a handle on vd_service"));
    updateValidUserStatus(true);  // nothing to report to; must not fail
    EXPECT_FALSE(validUserFlag);
}

TEST_F(WorkProfile, CopyToTheSecureFolderAlwaysAnswersTrue) {
    // In secure mode, resolving the root creates the secure folder.
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    writeFile("/sdcard/Tarvik/config.json", "{\"a\":1}");
    EXPECT_TRUE(copyConfigFileToSecurePath(" /sdcard/Tarvik/config.json\n"));
    EXPECT_EQ(readFile(kSecureConfig), "{\"a\":1}");
    EXPECT_TRUE(logHas("copyConfigFileToSecurePath::isCopied 1"));

    EXPECT_TRUE(copyConfigFileToSecurePath("/sdcard/Tarvik/missing.json"));
    EXPECT_TRUE(logHas("copyConfigFileToSecurePath::isCopied 0"));
    EXPECT_EQ(readFile(kSecureConfig), "{\"a\":1}");
}

}  // namespace

namespace {

class WorkProfileWithService : public WorkProfile {
  protected:
    void SetUp() override {
        WorkProfile::SetUp();
        ASSERT_TRUE(peer.start());
    }
    vdtest::FakePeer peer;
};

TEST_F(WorkProfileWithService, PermissionIsTheServiceAnswer) {
    for (int valid : {1, 0, 7}) {
        peer.setUserValidToDeploy(valid);
        EXPECT_EQ(isPermissionGrantedToDeployConfig(), valid);
    }
    peer.setReply(vdcode::isUserValidToDeploy, vdtest::reply::exception());
    EXPECT_EQ(isPermissionGrantedToDeployConfig(), -1);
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
        EXPECT_EQ(getCopeModeWorkProfilePath(), c.path) << c.id;
    }
    EXPECT_TRUE(logHas("getCopeModeWorkProfilePath()::refusing user id 10/../../.."));
}

TEST_F(WorkProfileWithService, ValidUserStatusIsReported) {
    updateValidUserStatus(true);
    updateValidUserStatus(false);
    ASSERT_TRUE(peer.waitForRequest(vdcode::updateValidUserStatus, 2));
    EXPECT_EQ(vdtest::RequestReader(peer.request(vdcode::updateValidUserStatus, 0)).int32(), 1);
    EXPECT_EQ(vdtest::RequestReader(peer.request(vdcode::updateValidUserStatus, 1)).int32(), 0);
}

}  // namespace
