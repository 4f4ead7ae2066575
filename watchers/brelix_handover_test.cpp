/*
 * Runs the hand-over against files below a test device root and judges it by two things: the files
 * it leaves and the lines it logs. The cases go from a missing log through normal and secure mode
 * to failing copies and planted links. Since the function returns nothing, the log is the only
 * place where a refusal and its reason can be seen.
 */
#include "watchers/brelix_handover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/files.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"
#include "tests/support/outside_folder.h"

namespace {

// Device paths: the hand-over, readFile and writeFile take them as they stand, while direct system
// calls need hostPath().
constexpr char kSource[] = "/data/misc/wifi/brelix.txt";
constexpr char kCopy[] = "/sdcard/Tarvik/brelix/brelix.txt";

class BrelixHandoverTest : public vdtest::ModuleTableTest {};

TEST_F(BrelixHandoverTest, WithoutTheWlanLogNothingIsCopiedOrCreated) {
    checkAndCopyBrelixFile(service_, kSource);
    std::string log = logText();
    EXPECT_NE(log.find("I vestrad: checkAndCopyFile: is brelix file present :: 0\n"),
              std::string::npos);
    // The double colon right after the name occurs only in the success and failure lines; the
    // presence line has a single colon there, so it does not match.
    EXPECT_EQ(log.find("checkAndCopyFile::"), std::string::npos);
    EXPECT_EQ(log.find("src file path"), std::string::npos);
    EXPECT_FALSE(exists("/sdcard/Tarvik/brelix"));
}

TEST_F(BrelixHandoverTest, TheLogIsCopiedIntoTheLogFolderAndReplacedOnTheNextStop) {
    // Removes the whole log folder, so the first copy also shows that the missing folders are
    // made.
    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    writeFile(kSource, "first wlan log\n");
    checkAndCopyBrelixFile(service_, kSource);
    EXPECT_EQ(readFile(kCopy), "first wlan log\n");

    // Shorter than the first text (6 characters against 15), so leftovers of the old copy would
    // show in the comparison.
    writeFile(kSource, "second");
    checkAndCopyBrelixFile(service_, kSource);
    EXPECT_EQ(readFile(kCopy), "second");
    // The source stays: the log is copied, not moved.
    EXPECT_EQ(readFile(kSource), "second");

    std::string log = logText();
    EXPECT_TRUE(vdtest::appearInOrder(
            log, {"I vestrad: checkAndCopyFile: is brelix file present :: 1\n",
                  "D vestrad: checkAndCopyFile: src file path :: /data/misc/wifi/brelix.txt, "
                  "destination file path ::  /sdcard/Tarvik/brelix/brelix.txt\n",
                  "I vestrad: checkAndCopyFile::brelix::File copied successfully at "
                  "destination\n"}));
    // The log text covers both runs, one success line each.
    EXPECT_EQ(vdtest::occurrences(log, "File copied successfully at destination"), 2u);
}

TEST_F(BrelixHandoverTest, InSecureModeTheCopyGoesToTheSecureLogFolder) {
    // Set before the call, because the hand-over looks up the storage root and the mode each time
    // it runs.
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "34");
    setProperty("persist.sys.vd.secure_mode", "true");
    writeFile(kSource, "wlan log");
    checkAndCopyBrelixFile(service_, kSource);
    EXPECT_EQ(readFile("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/brelix/"
                       "brelix.txt"),
              "wlan log");
    // The secure folder takes the place of the normal one; there is no second copy.
    EXPECT_FALSE(exists(kCopy));
}

TEST_F(BrelixHandoverTest, AFailedCopyIsLoggedWithItsReason) {
    writeFile(kSource, "wlan log");
    // The destination folder's place is taken by a file.
    writeFile("/sdcard/Tarvik/brelix", "not a folder");
    // The failure to make the folder is not reported by itself; it surfaces as the copy's error,
    // whose exact wording is left open here.
    checkAndCopyBrelixFile(service_, kSource);
    EXPECT_NE(logText().find("E vestrad: checkAndCopyFile::brelix::File copy failed due to :: "),
              std::string::npos);
    EXPECT_EQ(logText().find("File copied successfully"), std::string::npos);
    EXPECT_EQ(readFile("/sdcard/Tarvik/brelix"), "not a folder");
}

TEST_F(BrelixHandoverTest, AnUnreadableLogCountsAsMissing) {
    writeFile(kSource, "wlan log");
    // The file exists, but opening it fails with EACCES, so the presence check reports 0 and no
    // copy is tried.
    host::testing::failCall(host::FileOp::Open, kSource, EACCES);
    checkAndCopyBrelixFile(service_, kSource);
    EXPECT_NE(logText().find("checkAndCopyFile: is brelix file present :: 0"), std::string::npos);
    EXPECT_FALSE(exists(kCopy));
}

// What the WLAN stack, or anyone, may leave at the log or at its copy: the
// copy never follows a link, never waits on a FIFO and never copies without
// end, and the previous copy stays.
TEST_F(BrelixHandoverTest, PlantedFilesAreRefusedAndThePreviousCopyStays) {
    // Stands for a place the copy must not reach; it has to be still empty at the end.
    vdtest::OutsideFolder outside(root_);
    struct Case {
        const char* what;
        // Returns void because ASSERT_EQ can only be used in a function without a result.
        std::function<void()> plant;
        const char* reason;
    } cases[] = {
            {"log linked to /dev/zero",
             [&] { ASSERT_EQ(::symlink("/dev/zero", hostPath(kSource).c_str()), 0); },
             "Refusing to follow a symbolic link"},
            {"log linked to a secret",
             [&] {
                 // A readable regular file, so nothing but the refusal to follow the link keeps
                 // its text out of the copy.
                 writeFile("/data/system/secret", "secret");
                 ASSERT_EQ(::symlink(hostPath("/data/system/secret").c_str(),
                                     hostPath(kSource).c_str()),
                           0);
             },
             "Refusing to follow a symbolic link"},
            {"log a FIFO", [&] { ASSERT_EQ(::mkfifo(hostPath(kSource).c_str(), 0666), 0); },
             "Not a regular file"},
            {"copy linked outside",
             [&] {
                 // An ordinary source, so the refusal comes from the destination. The old copy is
                 // unlinked first, since symlink fails on a name that exists.
                 writeFile(kSource, "wlan log");
                 ::unlink(hostPath(kCopy).c_str());
                 ASSERT_EQ(::symlink(outside.file("target").c_str(), hostPath(kCopy).c_str()), 0);
             },
             "Refusing to follow a symbolic link"},
            {"copy folder linked outside",
             [&] {
                 writeFile(kSource, "wlan log");
                 // Here the link is the parent folder, not the last part of the path, so checking
                 // only the file itself would miss it.
                 vdtest::removeTree(hostPath("/sdcard/Tarvik/brelix"));
                 ASSERT_EQ(::symlink(outside.path().c_str(),
                                     hostPath("/sdcard/Tarvik/brelix").c_str()),
                           0);
             },
             "Refusing to follow a symbolic link"},
    };
    for (const Case& c : cases) {
        // The source is unlinked before each case because the one before may have left a link or a
        // FIFO, which a plain write would follow or wait on.
        SCOPED_TRACE(c.what);
        ::unlink(hostPath(kSource).c_str());
        vdtest::removeTree(hostPath("/sdcard/Tarvik/brelix"));
        // Comes before plant, so the cases that attack the source find an earlier copy that could
        // be lost.
        writeFile(kCopy, "previous copy");
        c.plant();
        checkAndCopyBrelixFile(service_, kSource);
        EXPECT_NE(logText().find(std::string("E vestrad: checkAndCopyFile::brelix::File copy "
                                             "failed due to :: ") +
                                 c.reason),
                  std::string::npos);
        struct stat st;
        // The first three cases leave the copy a regular file, and its text is compared. In the
        // last two the copy's name is a link or lies behind the linked folder, where no such file
        // exists, so there is nothing to compare.
        if (::lstat(hostPath(kCopy).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            EXPECT_EQ(readFile(kCopy), "previous copy");
        }
    }
    // One check after the loop covers all the cases, as the log keeps the lines of earlier runs.
    EXPECT_EQ(logText().find("File copied successfully"), std::string::npos);
    // A copy that followed either link would have created a file here.
    EXPECT_TRUE(outside.names().empty()) << "nothing written outside";
}

}  // namespace
