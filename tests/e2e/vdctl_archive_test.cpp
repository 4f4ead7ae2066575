// Bug reports and backups asked for with vdctl: the request goes through
// the daemon's property, vdctl returns with the status the daemon reported
// and the archive's paths, and a backup opens with the service's password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "host/log.h"
#include "tests/support/control_e2e_fixture.h"

namespace {

using vdtest::ProcessResult;

// Each test puts properties, files or replacement tools in the device root, starts the processes
// with startBoth(), runs vdctl and judges it by exit status, standard output and standard error.
// When an archive is expected, paths() takes its device and host paths from that output, and the
// host's unzip opens the file itself, so a success message alone does not pass. The backup tests
// read the password from the service's private file, which they never write themselves. Tests
// about a switch to secure mode first wait for a running capture, because the backup must hold
// what was being logged.
const char kSecureFolder[] = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
const char kPasswordFile[] = "/data/vd_service/backup_password";

class VdctlArchiveTest : public vdtest::ControlE2eTest {
  protected:
    // "bug report: DEVICE\nhost path: HOST\n" -> the two paths.
    static void paths(const std::string& out, std::string& device, std::string& host) {
        // For "bug report: /sdcard/Tarvik/a.zip\nhost path: ..." the colon is at 10 and the
        // newline at 32, so the device path starts at 12 and is 32 - 10 - 2 = 20 characters long.
        size_t colon = out.find(": ");
        size_t nl = out.find('\n');
        size_t second = out.find("host path: ");
        // A fatal assertion needs a void function, which is why the paths come back through
        // references. It leaves only this helper: the caller carries on with both strings as it
        // passed them.
        ASSERT_TRUE(colon != std::string::npos && nl != std::string::npos &&
                    second != std::string::npos)
                << out;
        device = out.substr(colon + 2, nl - colon - 2);
        // The label "host path: " is 11 characters long, and the search for the newline starts at
        // the label so that it skips the one ending the device line.
        host = out.substr(second + 11, out.find('\n', second) - second - 11);
    }
};

TEST_F(VdctlArchiveTest, ABugReportIsTakenAndItsArchiveNamed) {
    startBoth();
    ProcessResult report = vdctl({"bugreport"});
    ASSERT_EQ(report.status, 0) << report.err << daemon_->log();
    std::string device, host;
    paths(report.out, device, host);
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test; the rest of the name is left open.
    EXPECT_EQ(device.rfind("/sdcard/Tarvik/ZqBugreport-", 0), 0u) << device;
    EXPECT_EQ(host, root_ + device);
    struct stat st;
    ASSERT_EQ(stat(host.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    // The -t option reads every entry and checks its CRC without extracting anything, so a
    // truncated archive fails here even though its size is above zero.
    ProcessResult test = vdtest::runProcess({"/usr/bin/unzip", "-tq", host});
    EXPECT_EQ(test.status, 0) << test.out << test.err;
    EXPECT_NE(statusJson().find("\"bugreport\": {\n      \"status\": 0"), std::string::npos);
}

TEST_F(VdctlArchiveTest, AFailedBugReportIsAFailureWithTheDaemonsReason) {
    // The replacement tool exits with 0 because echo succeeds. The failure is visible only in the
    // FAIL: text, so the daemon has to read the output to notice it.
    writeFile("/system/bin/bugreportz", "#!/bin/sh\necho 'FAIL:no space left'\n");
    ASSERT_EQ(chmod(hostPath("/system/bin/bugreportz").c_str(), 0755), 0);
    startBoth();
    ProcessResult report = vdctl({"bugreport", "--json"});
    EXPECT_EQ(report.status, 1);
    EXPECT_NE(report.err.find("FAILURE:Bugreport file not generated at source (code 3)"),
              std::string::npos)
            << report.err;
    // Two numbers describe the same failure: vdctl exits with 1, while the JSON on standard output
    // carries the status -1. The reason goes to standard error.
    EXPECT_NE(report.out.find("\"status\": -1"), std::string::npos) << report.out;
}

TEST_F(VdctlArchiveTest, ASecureBackupOpensWithThePasswordOfThePrivateFile) {
    setProperty("ro.build.version.sdk", "35");  // secure mode
    writeFile(std::string(kSecureFolder) + "anr/traces.txt", "trace lines\n");
    startBoth();
    ProcessResult backup = vdctl({"backup"});
    ASSERT_EQ(backup.status, 0) << backup.err << daemon_->log();
    std::string device, host;
    paths(backup.out, device, host);
    EXPECT_EQ(device.rfind("/sdcard/Tarvik/SecureBackup_", 0), 0u) << device;

    std::string password = readFile(kPasswordFile);
    ASSERT_FALSE(password.empty());
    // Only the first line is the password. The file must contain a newline, since erase throws
    // when it is given npos.
    password.erase(password.find('\n'));
    EXPECT_EQ(backup.out.find(password), std::string::npos);
    EXPECT_EQ(logText().find(password), std::string::npos);
    // The -p option writes the entry's bytes to standard output, so the comparison below covers
    // the exact content. The entry name is relative to the secure folder.
    ProcessResult unzip =
            vdtest::runProcess({"/usr/bin/unzip", "-P", password, "-p", host, "anr/traces.txt"});
    EXPECT_EQ(unzip.status, 0) << unzip.err;
    EXPECT_EQ(unzip.out, "trace lines\n");
    // An archive without encryption would open with any password, so this attempt shows that the
    // password is really needed.
    ProcessResult wrong =
            vdtest::runProcess({"/usr/bin/unzip", "-P", "wrong", "-p", host, "anr/traces.txt"});
    EXPECT_NE(wrong.out, "trace lines\n");
}

TEST_F(VdctlArchiveTest, ABackupIsRefusedWithAPasswordFileOthersMayRead) {
    setProperty("ro.build.version.sdk", "35");
    startBoth();
    // The mode is changed after startBoth() because the file has to exist by then; chmod would
    // fail otherwise and end the test.
    ASSERT_EQ(chmod(hostPath(kPasswordFile).c_str(), 0644), 0);
    ProcessResult backup = vdctl({"backup"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_NE(backup.err.find("has mode 0644; refused until it is 0600"), std::string::npos)
            << backup.err;
    EXPECT_NE(property("persist.sys.vd.zq_backup_secure"), "true");
}

// A device that becomes organisation-owned while logging runs switches to
// secure mode: the capture moves into the secure folder at once, so the
// backup that follows holds it.
TEST_F(VdctlArchiveTest, ASwitchToSecureModeMovesTheCaptureAndTheBackupHoldsIt) {
    startBoth();
    ASSERT_EQ(vdctl({"start"}).status, 0);
    const std::string secureLog = std::string(kSecureFolder) + "logcat_main.log";
    ASSERT_TRUE(daemon_->waitFor([&] {
        return !readFile("/sdcard/Tarvik/logcat_main.log").empty();
    })) << daemon_->log();
    // The profile user is set before ownership changes; its number, 10, returns in the backup's
    // device path below.
    ASSERT_EQ(vdctl({"profile", "work-profile-user", "10"}).status, 0);
    ProcessResult owned = vdctl({"profile", "org-owned", "true"});
    ASSERT_EQ(owned.status, 0) << owned.err << daemon_->log();
    EXPECT_NE(owned.out.find("the daemon moved its log folders:\n"), std::string::npos)
            << owned.out;
    EXPECT_NE(owned.out.find("LogcatModule / Log Path: \"/sdcard/Tarvik/\" -> \"" +
                             std::string(kSecureFolder) + "\"\n"),
              std::string::npos)
            << owned.out;
    EXPECT_NE(owned.out.find("the daemon restarted the changed modules"), std::string::npos);
    // The marker is logged only after the switch, so finding it in the secure folder's file proves
    // that the capture now writes there, not merely that old lines were copied.
    __android_log_print(ANDROID_LOG_WARN, "e2e", "logged in secure mode");
    ASSERT_TRUE(daemon_->waitFor([&] {
        return readFile(secureLog).find("logged in secure mode") != std::string::npos;
    })) << daemon_->log();

    ProcessResult backup = vdctl({"backup"});
    ASSERT_EQ(backup.status, 0) << backup.err << daemon_->log();
    std::string device, host;
    paths(backup.out, device, host);
    // The file name is not known beforehand, so it is taken from the host path. The check
    // therefore fixes the folder and requires both paths to end in the same name.
    EXPECT_EQ(device, "/mnt/user/10/emulated/10/Tarvik/" + host.substr(host.rfind('/') + 1));
    std::string password = readFile(kPasswordFile);
    password.erase(password.find('\n'));
    ProcessResult unzip =
            vdtest::runProcess({"/usr/bin/unzip", "-P", password, "-p", host, "logcat_main.log"});
    EXPECT_EQ(unzip.status, 0) << unzip.err;
    EXPECT_NE(unzip.out.find("logged in secure mode"), std::string::npos);
}

// Secure mode switched on by its property while logging runs: the daemon
// learns of it only when it applies its configuration, so the backup has it
// do that first, and the archive holds the capture from the secure folder.
TEST_F(VdctlArchiveTest, ABackupAfterSecureModeWasSwitchedOnByHandHoldsTheCapture) {
    startBoth();
    ASSERT_EQ(vdctl({"start"}).status, 0);
    ASSERT_TRUE(daemon_->waitFor([&] {
        return !readFile("/sdcard/Tarvik/logcat_main.log").empty();
    })) << daemon_->log();
    // A value the daemon reports as a problem does not block the backup.
    ASSERT_EQ(vdctl({"set", "LogcatModule", "Main log file count", "99"}).status, 1);
    setProperty("persist.sys.vd.secure_mode", "true");
    ProcessResult backup = vdctl({"backup"});
    ASSERT_EQ(backup.status, 0) << backup.err << daemon_->log();
    std::string device, host;
    paths(backup.out, device, host);
    std::string password = readFile(kPasswordFile);
    password.erase(password.find('\n'));
    // Listing needs no password, as zip encryption leaves entry names readable; the -t run below
    // then decrypts the contents.
    ProcessResult list = vdtest::runProcess({"/usr/bin/unzip", "-l", host});
    EXPECT_NE(list.out.find("logcat_main.log"), std::string::npos) << list.out;
    ProcessResult test = vdtest::runProcess({"/usr/bin/unzip", "-t", "-P", password, host});
    EXPECT_EQ(test.status, 0) << test.out << test.err;
}

TEST_F(VdctlArchiveTest, ABackupOutsideSecureModeSaysWhy) {
    startBoth();
    ProcessResult backup = vdctl({"backup"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_NE(backup.err.find("only in secure mode"), std::string::npos) << backup.err;
}

}  // namespace
