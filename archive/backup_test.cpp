#include "archive/backup.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "archive/zip_test_support.h"
#include "base/stop_flag.h"
#include "host/clock.h"
#include "host/files.h"
#include "service/service_access.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/outside_folder.h"
#include "tests/support/status_reports.h"

namespace {

// Has to equal the storage root set in SetUp plus the secure-mode folder, trailing slash included:
// the opendir fault is keyed on this string and a log line is matched against it.
const std::string kSecure = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
// Belongs to user id 10, so tests that expect a copy here pass "10" to copeDevice().
const std::string kWorkProfile = "/mnt/user/10/emulated/10/Tarvik/";
const char kRequest[] = "persist.sys.vd.zq_backup_secure";
const char kPassword[] = "pw-7Hq!x";
// One second before midnight in UTC. The local stamp depends on the machine's time zone, so SetUp
// formats it instead of spelling it out.
const time_t kNow = 1706745599;

class BackupTest : public vdtest::DeviceRootTest {
  protected:
    // Prepares the root, the hooks and the expected archive path. The peer is not started here, so
    // a test that calls no device helper runs without a service.
    void SetUp() override {
        DeviceRootTest::SetUp();
        setProperty("persist.sys.vd.debug_log", "true");
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        // Keeps the pauses in order, so a test can check how many there were as well as how long
        // each was.
        host::testing::setSleepHook([this](std::chrono::nanoseconds d) { sleeps.push_back(d); });
        // With a fixed time, rounds in the same test arrive at the same archive name. That is why
        // looping tests delete the archive between cases.
        host::testing::setWallClock([] { return kNow; });
        struct tm tm;
        localtime_r(&kNow, &tm);
        char stamp[32];
        // The format must stay the same as in localStamp(), or the tests look for a file that is
        // never written.
        strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &tm);
        archive = std::string("/sdcard/Tarvik/SecureBackup_") + stamp + ".zip";
    }

    // Secure mode on a device that is not organisation-owned.
    void secureDevice() {
        // The tests use 35 for a device in secure mode; the test of a request that waits for
        // secure mode sets 34.
        setProperty("ro.build.version.sdk", "35");
        // A failing ASSERT returns from this helper only, so the calling test would carry on.
        ASSERT_TRUE(peer.start());
        peer.setSecurePassword(kPassword);
    }
    // Takes the user id as text because the failure cases need values that are not numbers, such
    // as an empty one or "10/../0".
    void copeDevice(const std::string& userId) {
        secureDevice();
        peer.setOrgOwnedDevice("true");
        peer.setCopeModeUserID(userId);
    }
    // One file lies in a subfolder, so the archive must show both recursion and an entry for the
    // folder itself.
    void secureLogs() {
        writeFile(kSecure + "main.log", "main log");
        writeFile(kSecure + "anr/traces.txt", "traces");
    }

    std::vector<vdtest::StatusReport> statuses() {
        return vdtest::statusReports(peer, vdcode::updateBackupLogStatus);
    }
    void expectOneStatus(int status, const std::string& result, const std::string& detail) {
        vdtest::expectOneReport(peer, vdcode::updateBackupLogStatus, status, result, detail);
    }
    // One served request: the property is cleared and the pause taken.
    void serveOne() {
        setProperty(kRequest, "true");
        sleeps.clear();
        generateBackupCycle(service_, state);
        EXPECT_EQ(property(kRequest), "false");
        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(30)});
    }
    std::vector<std::string> sortedNames(const std::string& devicePath) {
        std::vector<std::string> names =
                vdtest::entryNames(vdtest::readZip(hostPath(devicePath), kPassword));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Names in the target folder: no archive, and nothing in the making.
    std::vector<std::string> targetFolder() { return filesIn("/sdcard/Tarvik"); }

    vdtest::FakePeer peer;
    std::vector<std::chrono::nanoseconds> sleeps;
    std::string archive;
    BackupThreadState state;
};

// The full successful round on a device without a work profile: the status detail is the path of
// the primary archive.
TEST_F(BackupTest, TheSecureFolderIsArchivedWithTheServicesPassword) {
    secureDevice();
    secureLogs();
    serveOne();
    expectOneStatus(0, "SUCCESS", archive);
    vdtest::ZipArchive zip = vdtest::readZip(hostPath(archive), kPassword);
    ASSERT_TRUE(zip.opened) << archive;
    std::vector<std::string> names = sortedNames(archive);
    // Names are relative to the secure folder, and a folder is an entry of its own with a trailing
    // slash.
    EXPECT_EQ(names, (std::vector<std::string>{"anr/", "anr/traces.txt", "main.log"}));
    for (const vdtest::ZipEntry& e : zip.entries) {
        EXPECT_TRUE(e.intact) << e.name;
        if (e.name == "main.log") {
            EXPECT_EQ(e.content, "main log");
        }
    }
    EXPECT_EQ(peer.count(vdcode::returnSecurePassword), 1u);
    EXPECT_TRUE(logHas("I vestrad: generateBackup::generate secure backup\n"));
    EXPECT_TRUE(logHas("D vestrad: generateBackup::result == SUCCESS:" + archive + "\n"));
    // The 1 is a fixed value in the log line, not a sign of failure: it appears after this
    // successful round as well.
    EXPECT_TRUE(logHas("I vestrad: generateBackup::exited with status: status == 1\n"));
    // The password is a secret: it never reaches the log.
    EXPECT_EQ(logText().find(kPassword), std::string::npos);
}

// Having nothing to pack is no error: the result is a zip that opens and holds zero entries,
// reported like any other success.
TEST_F(BackupTest, AnEmptySecureFolderStillSucceeds) {
    secureDevice();
    serveOne();
    expectOneStatus(0, "SUCCESS", archive);
    vdtest::ZipArchive zip = vdtest::readZip(hostPath(archive), kPassword);
    EXPECT_TRUE(zip.opened);
    EXPECT_TRUE(zip.entries.empty());
}

TEST_F(BackupTest, ArchivingFailuresAreReportedAsOneAndLeaveNoArchive) {
    struct Case {
        const char* name;
        bool noPassword;        // the service delivers none
        bool passwordFails;     // the password request dies
        host::FileOp fault;     // a file call that fails ...
        std::string faultPath;  // ... on this path (none when empty)
        std::string line;       // in the log
    } cases[] = {
            {"empty password", true, false, host::FileOp::Open, "",
             "E vestrad: generateBackup::password is empty\n"},
            {"no password answer", false, true, host::FileOp::Open, "",
             "E vestrad: generateBackup::password is empty\n"},
            {"missing folder", false, false, host::FileOp::Opendir, kSecure,
             "E vestrad: Could not open directory: " + kSecure + "\n"},
            {"unreadable file", false, false, host::FileOp::Open, kSecure + "/main.log",
             "E vestrad: Could not open source file: " + kSecure + "/main.log\n"},
            {"full disk at the end", false, false, host::FileOp::Sync, archive,
             "E vestrad: Could not put the archive in place: " + archive + ": " + strerror(ENOSPC) +
                     "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.stop();
        peer.clearRequests();
        host::testing::clearFaults();
        secureDevice();
        secureLogs();
        if (c.noPassword)
            peer.setSecurePassword("");
        if (c.passwordFails)
            peer.dropNext(vdcode::returnSecurePassword);
        if (!c.faultPath.empty())
            host::testing::failCall(c.fault, c.faultPath,
                                    c.fault == host::FileOp::Sync ? ENOSPC : ENOENT);
        serveOne();
        expectOneStatus(-1, "Error:Zipping of secure files failed", "6");
        EXPECT_TRUE(logHas(c.line));
        EXPECT_EQ(targetFolder(), std::vector<std::string>{}) << "no file looks like a backup";
    }
    EXPECT_TRUE(logHas("D vestrad: generateBackup::zipStatus:: FAILURE, zipFilePath:: " + archive +
                       ", errorMessage:: Password is empty\n"));
    EXPECT_TRUE(logHas("E vestrad: generateBackup::Failed to zip files.\n"));
}

// The archive's name can be foreseen from the time, so something may already sit at that path. A
// link there must make the backup fail and leave the link's target unchanged.
TEST_F(BackupTest, ALinkPlantedAtTheArchivePathIsAFailureNotWrittenThrough) {
    secureDevice();
    secureLogs();
    writeFile("/data/precious.txt", "keep me");
    // The folder is normally made during the round, but the link needs it beforehand.
    makeDirs("/sdcard/Tarvik");
    ASSERT_EQ(::symlink(hostPath("/data/precious.txt").c_str(), hostPath(archive).c_str()), 0);
    serveOne();
    expectOneStatus(-1, "Error:Zipping of secure files failed", "6");
    EXPECT_EQ(readFile("/data/precious.txt"), "keep me");
    EXPECT_TRUE(logHas("E vestrad: Symbolic link not followed: " + archive + "\n"));
    EXPECT_TRUE(logHas("E vestrad: Could not create zip file at " + archive + "\n"));
}

// The reported path is that of the copy in the work profile, whether or not the primary archive is
// kept.
TEST_F(BackupTest, CopeModeMovesTheArchiveIntoTheWorkProfileUnlessAskedToKeepIt) {
    for (const char* keep : {"false", "true"}) {
        SCOPED_TRACE(keep);
        peer.stop();
        peer.clearRequests();
        copeDevice("10");
        peer.setBackupNowKeepACopy(keep);
        // The copy does not create this folder; without it the round ends with detail "4", as the
        // failure cases show.
        makeDirs(kWorkProfile);
        secureLogs();
        serveOne();
        std::string copy = kWorkProfile + archive.substr(archive.rfind('/') + 1);
        expectOneStatus(0, "SUCCESS", copy);
        EXPECT_EQ(sortedNames(copy),
                  (std::vector<std::string>{"anr/", "anr/traces.txt", "main.log"}));
        // The copy is there in both rounds; only the primary archive depends on the answer.
        EXPECT_EQ(exists(archive), strcmp(keep, "true") == 0);
        EXPECT_TRUE(logHas("D vestrad: generateBackup::zipeFilePathU10:: " + copy + " \n"));
        ::remove(hostPath(archive).c_str());
    }
}

// Walks the three ways reportCopeCopy() can fail, details "3", "4" and "5". In each case the
// archive in the primary folder must still be complete, so no logs are lost.
TEST_F(BackupTest, CopeModeFailuresKeepThePrimaryCopy) {
    struct Case {
        const char* name;
        const char* userId;
        bool workProfileFolder;
        bool removeFails;
        int status;
        const char* result;
        const char* detail;
    } cases[] = {
            {"no work-profile user", "", true, false, -1,
             "Failed to get User Handle from vd service", "3"},
            {"user id that is no number", "10/../0", true, false, -1,
             "Failed to get User Handle from vd service", "3"},
            {"no work-profile folder", "10", false, false, -1,
             "Error:Failed to copy backup file to U10 storage", "4"},
            {"primary copy stays", "10", true, true, -1, "Error:Failed to delete file in U0 path",
             "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peer.stop();
        peer.clearRequests();
        host::testing::clearFaults();
        // Removes the work profile left by the case before; otherwise the case without that folder
        // would find one and succeed.
        vdtest::removeTree(hostPath("/mnt/user"));
        ::remove(hostPath(archive).c_str());
        copeDevice(c.userId);
        if (c.workProfileFolder)
            makeDirs(kWorkProfile);
        // The peer was not told to keep the copy, so the round does try to remove the archive and
        // runs into this fault.
        if (c.removeFails)
            host::testing::failCall(host::FileOp::Remove, archive, EACCES);
        secureLogs();
        serveOne();
        expectOneStatus(c.status, c.result, c.detail);
        EXPECT_EQ(sortedNames(archive),
                  (std::vector<std::string>{"anr/", "anr/traces.txt", "main.log"}));
    }
    EXPECT_TRUE(logHas("E vestrad: generateBackup::Error removing file " + archive + ": " +
                       strerror(EACCES) + "\n"));
}

TEST_F(BackupTest, ALinkPlantedAtTheWorkProfileCopyIsNotWrittenThrough) {
    copeDevice("10");
    makeDirs(kWorkProfile);
    vdtest::OutsideFolder outside(root_);
    std::string copy = kWorkProfile + archive.substr(archive.rfind('/') + 1);
    // The target does not exist, so following the link would create a new file outside, which the
    // check on outside.names() would reveal.
    ASSERT_EQ(::symlink(outside.file("target").c_str(), hostPath(copy).c_str()), 0);
    secureLogs();
    serveOne();
    expectOneStatus(-1, "Error:Failed to copy backup file to U10 storage", "4");
    EXPECT_TRUE(logHas("errorStatus == Refusing to follow a symbolic link"));
    EXPECT_TRUE(outside.names().empty()) << "nothing was written outside";
    EXPECT_TRUE(exists(archive)) << "the primary copy stays";
}

TEST_F(BackupTest, APendingRequestWaitsForSecureModeAtTheNormalPace) {
    setProperty("ro.build.version.sdk", "34");
    ASSERT_TRUE(peer.start());
    secureLogs();
    setProperty(kRequest, "true");
    for (int round = 0; round < 3; ++round)
        generateBackupCycle(service_, state);
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(30)));
    EXPECT_EQ(property(kRequest), "true");
    EXPECT_FALSE(exists(archive));
    EXPECT_EQ(peer.count(vdcode::returnSecurePassword), 0u);
    EXPECT_EQ(peer.count(vdcode::updateBackupLogStatus), 0u);
}

TEST_F(BackupTest, WithoutAnExactRequestNothingHappens) {
    secureDevice();
    for (const char* value : {"TRUE", "true ", "1"}) {
        setProperty(kRequest, value);
        generateBackupCycle(service_, state);
        EXPECT_EQ(property(kRequest), value);
    }
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(30)));
    EXPECT_FALSE(logHas("generateBackup::generate secure backup"));
    EXPECT_EQ(peer.count(vdcode::returnSecurePassword), 0u);
}

TEST_F(BackupTest, WithoutServiceTheRequestWaitsAtThePaceOfThePoll) {
    setProperty("ro.build.version.sdk", "35");
    secureLogs();
    setProperty(kRequest, "true");
    for (int round = 0; round < 3; ++round)
        generateBackupCycle(service_, state);
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(30)));
    EXPECT_EQ(property(kRequest), "true");
    EXPECT_FALSE(exists(archive));
    EXPECT_FALSE(logHas("generateBackup::password is empty"));
    EXPECT_FALSE(logHas("generateBackup::exited"));

    // Once the service is there, the waiting request is served.
    secureDevice();
    serveOne();
    expectOneStatus(0, "SUCCESS", archive);
    EXPECT_TRUE(logHas("I vestrad: vd_service is back"));
}

TEST_F(BackupTest, AnOutcomeTheServiceMissedIsReportedOnceItIsBack) {
    struct Case {
        const char* password;
        int status;
        const char* result;
        bool archive;  // the archive stays while the outcome waits
    } cases[] = {
            {kPassword, 0, "SUCCESS", true},
            {"", -1, "Error:Zipping of secure files failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        peer.stop();
        peer.clearRequests();
        sleeps.clear();
        secureDevice();
        secureLogs();
        peer.setSecurePassword(c.password);
        // The service hands out the password and is gone until `gone` clears.
        bool gone = false;
        peer.setHandler(vdcode::returnSecurePassword, [&](const vdtest::PeerRequest&) {
            gone = true;
            return vdtest::PeerReply(vdtest::reply::statusNarrow(c.password));
        });
        vd::ServiceAccess access([&] { return gone ? vd::ServiceLookup{} : vd::lookUpService(); });
        setProperty(kRequest, "true");
        for (int round = 0; round < 3; ++round)
            generateBackupCycle(access, state);
        EXPECT_TRUE(logHas("E vestrad: generateBackup::Failed to obtain a handle on vd_service\n"));
        EXPECT_EQ(property(kRequest), "true") << "the request waits for its report";
        EXPECT_EQ(peer.count(vdcode::returnSecurePassword), 1u) << "no second archive is made";
        EXPECT_EQ(peer.count(vdcode::updateBackupLogStatus), 0u);
        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(30)));
        EXPECT_EQ(targetFolder(), c.archive ? std::vector<std::string>{archive.substr(15)}
                                            : std::vector<std::string>{});
        if (c.archive) {
            EXPECT_EQ(sortedNames(archive),
                      (std::vector<std::string>{"anr/", "anr/traces.txt", "main.log"}));
        }

        gone = false;
        sleeps.clear();
        generateBackupCycle(access, state);
        expectOneStatus(c.status, c.result, c.status == 0 ? archive : "6");
        EXPECT_EQ(property(kRequest), "false");
        EXPECT_EQ(exists(archive), c.archive);
        // Told once: the next round finds no request and reports nothing.
        generateBackupCycle(access, state);
        EXPECT_EQ(peer.count(vdcode::updateBackupLogStatus), 1u);
        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(2, std::chrono::seconds(30)));
        ::remove(hostPath(archive).c_str());
    }
}

// Calls the builder directly, so neither a service nor a request is needed and the recorded pauses
// come from the folder retries alone.
TEST_F(BackupTest, AMissingTargetFolderIsRetriedFiveTimes) {
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/Tarvik", EROFS);
    // The path in the line is the root, because the archive's name is only formed once the target
    // folder exists.
    EXPECT_EQ(buildSecureBackup("/sdcard/", kPassword),
              "FAILURE:/sdcard/:Failed to create Tarvik folder");
    // Five pauses for five attempts: the last failure is followed by a pause too.
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(5, std::chrono::seconds(1)));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_TRUE(logHas("E vestrad: Attempt " + std::to_string(attempt) +
                           ": Failed to create Tarvik folder: /sdcard/Tarvik/ (errno=" +
                           std::to_string(EROFS) + ")\n"));
    }
    EXPECT_TRUE(
            logHas("E vestrad: generateBackup::Failed to create Tarvik folder for backup after "
                   "retries: /sdcard/Tarvik/\n"));

    // A folder that appears during the retries ends them.
    sleeps.clear();
    host::testing::clearFaults();
    // Fails two calls only. The check before the loop and the first attempt use them up, one pause
    // follows, and the second attempt gets the folder.
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/Tarvik", EROFS, 2);
    makeDirs(kSecure);
    EXPECT_EQ(buildSecureBackup("/sdcard/", kPassword), "SUCCESS:" + archive);
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(1, std::chrono::seconds(1)));
    EXPECT_TRUE(logHas("D vestrad: generateBackup:: Tarvik directory created successfully\n"));
}

// Colons after the second stay in the reason, so "x:y" survives whole. Missing parts come out
// empty, and an empty line gives three empty fields.
TEST_F(BackupTest, TheResultLineSplitsAtItsFirstTwoColons) {
    struct Case {
        const char* line;
        const char* status;
        const char* path;
        const char* error;
    } cases[] = {
            {"SUCCESS:/sdcard/Tarvik/a.zip", "SUCCESS", "/sdcard/Tarvik/a.zip", ""},
            {"FAILURE:/sdcard/:Failed to create Tarvik folder", "FAILURE", "/sdcard/",
             "Failed to create Tarvik folder"},
            {"FAILURE:/a.zip:Could not create zip file at x:y", "FAILURE", "/a.zip",
             "Could not create zip file at x:y"},
            {"FAILURE:/a.zip:", "FAILURE", "/a.zip", ""},
            {"SUCCESS", "SUCCESS", "", ""},
            {"", "", "", ""},
            {"::", "", "", ""},
    };
    for (const Case& c : cases) {
        BackupResult r = splitBackupResult(c.line);
        EXPECT_EQ(r.zipStatus, c.status) << c.line;
        EXPECT_EQ(r.zipFilePath, c.path) << c.line;
        EXPECT_EQ(r.errorMessage, c.error) << c.line;
    }
}

TEST_F(BackupTest, KeepACopyOnlyOnAnExactTrue) {
    EXPECT_FALSE(isBackupNowkeepACopyTrue(service_));
    EXPECT_TRUE(logHas("E vestrad: Failed to obtain a handle on vd_service\n"));
    ASSERT_TRUE(peer.start());
    for (const char* answer : {"true", "TRUE", "true ", "false", ""}) {
        peer.setBackupNowKeepACopy(answer);
        EXPECT_EQ(isBackupNowkeepACopyTrue(service_), strcmp(answer, "true") == 0) << answer;
    }
    peer.setReply(vdcode::isBackupNowKeepACopy, vdtest::reply::statusNarrow("true", 1));
    EXPECT_FALSE(isBackupNowkeepACopyTrue(service_));
    EXPECT_TRUE(logHas("I vestrad: isBackupNowkeepACopyTrue:: 1\n"));
    EXPECT_TRUE(logHas("I vestrad: isBackupNowkeepACopyTrue:: 0\n"));
}

TEST_F(BackupTest, TheThreadEndsThroughTheStopFlag) {
    host::testing::setSleepHook([](std::chrono::nanoseconds) { stopFlag = 1; });
    generateBackup(service_);
    EXPECT_TRUE(logHas("D vestrad: generateBackup::start\n"));
    stopFlag = 0;
}

}  // namespace
