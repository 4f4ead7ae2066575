#include "housekeeping/delete_zq_logs.h"

#include <gtest/gtest.h>

#include <errno.h>

#include "host/files.h"
#include "housekeeping/walk_test_support.h"
#include "tests/support/fake_peer.h"

namespace {

using Tree = std::set<std::string>;
const std::string kSecure = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";

class DeleteZqLogs : public vdtest::WalkTest {};

TEST_F(DeleteZqLogs, WithoutServiceNormalModeDeletesLogsAndBackups) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "34");
    files("/sdcard/Tarvik/", {"config.json", "ZqInfo.txt", "Backup_1.zip", "logs/main.txt"});
    files("/mnt/user/10/emulated/10/Tarvik/", {"a.txt"});
    deleteZqLogs(service_);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"config.json", "ZqInfo.txt"}));
    // Not in COPE mode without the service: the work profile is untouched.
    EXPECT_TRUE(exists("/mnt/user/10/emulated/10/Tarvik/a.txt"));
    // The handle is missing both for the type and for the report.
    EXPECT_GE(logCount("Failed to obtain a handle on vd_service"), 2u);
}

TEST_F(DeleteZqLogs, WithoutServiceSecureModeEmptiesTheSecureFolder) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    files(kSecure, {"main.txt", "config.json", "qxdm/logs/a.qmdl"});
    files("/sdcard/Tarvik/", {"SecureBackup_1.zip", "main.txt"});
    deleteZqLogs(service_);
    EXPECT_FALSE(exists(kSecure));
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"main.txt"}));
}

}  // namespace

namespace {

const std::string kProfile = "/mnt/user/10/emulated/10/Tarvik/";

class DeleteZqLogsWithService : public DeleteZqLogs {
  protected:
    void SetUp() override {
        DeleteZqLogs::SetUp();
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without its peer.
        ASSERT_TRUE(peer.start());
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        setProperty("ro.build.version.sdk", "34");
    }
    // Waits for the report before decoding it, so that there is a request to read. Uses EXPECT
    // because the ASSERT macros need a function that returns void.
    int reportedStatus() {
        EXPECT_TRUE(peer.waitForRequest(vdcode::updateDeleteLogsStatus, 1));
        vdtest::RequestReader reader(peer.lastRequest(vdcode::updateDeleteLogsStatus));
        int status = reader.int32();
        EXPECT_TRUE(reader.ok());
        return status;
    }
    vdtest::FakePeer peer;
};

TEST_F(DeleteZqLogsWithService, TypeComesFromTheServiceAndTheStatusGoesBack) {
    files("/sdcard/Tarvik/", {"config.json", "Backup_1.zip", "logs/main.txt", "a.txt"});
    peer.setDeleteLogsParam(2);
    host::testing::failCall(host::FileOp::Remove, "/sdcard/Tarvik//Backup_1.zip", EACCES);
    deleteZqLogs(service_);
    EXPECT_EQ(reportedStatus(), -1);
    EXPECT_EQ(tree("/sdcard/Tarvik"),
              (Tree{"config.json", "Backup_1.zip", "logs/", "logs/main.txt", "a.txt"}));
    EXPECT_EQ(peer.count(vdcode::getDeleteLogsParam), 1u);
    EXPECT_EQ(logCount("Failed to obtain a handle on vd_service"), 0u);
}

TEST_F(DeleteZqLogsWithService, ALinkedTarvikFolderIsAFailureAndNothingBehindItGoes) {
    files("/outside/", {"precious.txt", "logs/main.txt"});
    symlinkTo(hostPath("/outside"), "/sdcard/Tarvik");
    peer.setDeleteLogsParam(0);
    deleteZqLogs(service_);
    EXPECT_EQ(reportedStatus(), -1);
    EXPECT_EQ(tree("/outside"), (Tree{"precious.txt", "logs/", "logs/main.txt"}));
    EXPECT_TRUE(logHas("E vestrad: Symbolic link not followed: /sdcard/Tarvik/\n"));
}

TEST_F(DeleteZqLogsWithService, SecureModeStatusIsReported) {
    setProperty("persist.sys.vd.secure_mode", "true");
    files(kSecure, {"a.txt", "b.txt"});
    peer.setDeleteLogsParam(1);
    host::testing::failCall(host::FileOp::Remove, kSecure + "/a.txt", EACCES);
    deleteZqLogs(service_);
    EXPECT_EQ(reportedStatus(), -1);
    EXPECT_EQ(tree(kSecure), (Tree{"a.txt"}));
}

TEST_F(DeleteZqLogsWithService, CopeModeCleansTheWorkProfileButKeepsItsConfiguration) {
    peer.setOrgOwnedDevice("true");
    peer.setCopeModeUserID("10");
    files(kProfile, {"config.json", "a.txt", "logs/b.txt"});
    deleteZqLogs(service_);
    EXPECT_EQ(tree(kProfile), (Tree{"config.json"}));
    // The work-profile clean-up does not change the status.
    EXPECT_EQ(reportedStatus(), 0);
}

TEST_F(DeleteZqLogsWithService, WorkProfileIdThatIsNoNumberCleansNothing) {
    peer.setOrgOwnedDevice("true");
    // Spliced into the work-profile path, these ids would name /mnt/Tarvik/.
    files("/mnt/", {"user/10/", "emulated/10/", "Tarvik/precious.txt"});
    for (const char* id : {"..", "10/../..", "1 0"}) {
        peer.setCopeModeUserID(id);
        deleteZqLogs(service_);
        EXPECT_TRUE(exists("/mnt/Tarvik/precious.txt")) << id;
    }
}

}  // namespace
