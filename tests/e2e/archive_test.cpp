// The daemon as a process serving bug-report and backup requests set
// through their properties, with a scripted bugreportz and a fake service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/daemon_process.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

// The fake tool below creates this file and prints its path after "OK:"; the part after
// "bugreport" returns in the name of the copy on /sdcard/.
const std::string kReport =
        "/data/user_de/0/com.android.shell/files/bugreports/bugreport-e2e-2024-01-01-10-00-00.zip";

class ArchiveE2eTest : public vdtest::DeviceRootTest {
  protected:
    // The properties and the peer are in place before a test starts the daemon, which would
    // otherwise come up without its service.
    void SetUp() override {
        DeviceRootTest::SetUp();
        vdtest::installSettingsTool(root_, "5");
        setProperty("persist.sys.vd.debug_log", "true");
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        ASSERT_TRUE(peer.start());
    }

    vdtest::DaemonOptions options() {
        vdtest::DaemonOptions options;
        options.root = root_;
        return options;
    }
    // Start-up is over once the bug-report request has been reset.
    bool startedUp() { return property("persist.sys.vd.zq_bugreport") == "false"; }

    vdtest::FakePeer peer;
};

TEST_F(ArchiveE2eTest, ABugReportRequestIsServedThroughTheProperty) {
    // The tool runs in the device root, so "." + a device path is that file.
    writeFile("/system/bin/bugreportz", "#!/bin/sh\nmkdir -p \".$(dirname " + kReport +
                                                ")\"\necho 'report bytes' > \"." + kReport +
                                                "\"\necho 'OK:" + kReport + "'\n");
    ASSERT_EQ(chmod(hostPath("/system/bin/bugreportz").c_str(), 0755), 0);

    vdtest::DaemonProcess daemon(options());
    ASSERT_TRUE(daemon.start());
    // A request set before start-up is over could be overwritten by the reset, so the test waits
    // for "false" first.
    ASSERT_TRUE(daemon.waitFor([&] { return startedUp(); })) << daemon.log();
    setProperty("persist.sys.vd.zq_bugreport", "true");

    ASSERT_TRUE(peer.waitForRequest(vdcode::updateZqBugreportStatus, 1, std::chrono::seconds(20)))
            << daemon.log();
    // The values are read in the order they were written: the result 0, its text, then a third
    // string, which is empty for a bug report.
    vdtest::RequestReader status(peer.request(vdcode::updateZqBugreportStatus, 0));
    EXPECT_EQ(status.int32(), 0);
    EXPECT_EQ(status.string16(), "SUCCESS");
    EXPECT_EQ(status.string16(), "");
    // The test itself set the property to "true", so "false" here comes from the daemon resetting
    // it.
    EXPECT_TRUE(daemon.waitFor([&] { return startedUp(); }));
    // The newline comes from echo in the script. The report must also have left the shell's
    // folder, so the whole effect is a move.
    EXPECT_EQ(readFile("/sdcard/Tarvik/ZqBugreport-e2e-2024-01-01-10-00-00.zip"), "report bytes\n");
    EXPECT_FALSE(exists(kReport));
    EXPECT_TRUE(daemon.running());
}

TEST_F(ArchiveE2eTest, ABackupRequestIsServedInSecureMode) {
    setProperty("ro.build.version.sdk", "35");
    peer.setSecurePassword("e2e-password");
    writeFile("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/main.log", "log");

    vdtest::DaemonProcess daemon(options());
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitFor([&] { return startedUp(); })) << daemon.log();
    setProperty("persist.sys.vd.zq_backup_secure", "true");

    ASSERT_TRUE(peer.waitForRequest(vdcode::updateBackupLogStatus, 1, std::chrono::seconds(20)))
            << daemon.log();
    vdtest::RequestReader status(peer.request(vdcode::updateBackupLogStatus, 0));
    EXPECT_EQ(status.int32(), 0);
    EXPECT_EQ(status.string16(), "SUCCESS");
    std::string archive = status.string16();
    // rfind() from position 0 can match only at the start, so this is a prefix test; the rest of
    // the name is left open.
    EXPECT_EQ(archive.rfind("/sdcard/Tarvik/SecureBackup_", 0), 0u) << archive;
    EXPECT_TRUE(exists(archive));
    // The status may reach the peer before the property is reset, so this polls rather than reads
    // once.
    EXPECT_TRUE(
            daemon.waitFor([&] { return property("persist.sys.vd.zq_backup_secure") == "false"; }));
    EXPECT_EQ(daemon.log().find("e2e-password"), std::string::npos);
}

}  // namespace
