/*
 * Scans a device root filled with made-up cards and checks which one is taken, what ends up in
 * `path` and whether the probe file is gone afterwards. Set-up fixes the wall clock, which makes
 * the probe's random name predictable. Tests that need the probe to fail work out that name first
 * and plant a fault on it.
 */
#include <dirent.h>
#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/clock.h"
#include "host/files.h"
#include "storage/card_scan.h"
#include "tests/support/device_root_fixture.h"

namespace {

class CardScan : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // Must equal the seed in probePath(), or faults would be planted on a name that the scan
        // never opens.
        host::testing::setWallClock([] { return static_cast<time_t>(1700000000); });
    }
    // The probe file name the scan will use under the fixed wall clock.
    std::string probePath(const std::string& dir) {
        // Repeats the scan's own seeding and draw. The scan seeds again before it draws, so
        // calling this first does not shift its number.
        srand(1700000000u);
        return dir + "/test_writable_" + std::to_string(rand()) + ".txt";
    }
    int entriesIn(const std::string& devicePath) {
        DIR* dir = opendir(hostPath(devicePath).c_str());
        int n = 0;
        // Leaves out "." and ".." by their first character; a forgotten probe begins with "t" and
        // would be counted.
        while (struct dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
        return n;
    }
};

TEST_F(CardScan, VolumeNamesDecideWhatIsACard) {
    // A card name is four hex digits of either case, a dash and four more. The other rows break
    // this by length, a missing dash, letters beyond F or a leading space.
    struct Case {
        const char* name;
        bool card;
    } cases[] = {
            {"1A2B-3C4D", true}, {"abcd-EF01", true},  {"ABCD-12345", false},
            {"emulated", false}, {"self", false},      {"1A2B3C4D", false},
            {"1A2B-3C4", false}, {"GHIJ-0000", false}, {" 1A2B-3C4D", false},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty storage folder, as a card from an earlier row would
        // otherwise be found instead.
        vdtest::removeTree(hostPath("/storage"));
        makeDirs("/storage");
        insertCard(c.name);
        // A value that is neither result shows that the scan writes `path` whether or not it finds
        // a card.
        std::string path = "untouched";
        EXPECT_EQ(isExternalSDCardPresentAndReturnPath(path), c.card) << c.name;
        EXPECT_EQ(path, c.card ? "/storage/" + std::string(c.name) + "/" : "/sdcard/") << c.name;
        EXPECT_EQ(entriesIn("/storage/" + std::string(c.name)), 0) << "probe left behind";
    }
}

TEST_F(CardScan, EmulatedAndSelfAreSkippedForTheRealCard) {
    insertCard("emulated");
    insertCard("self");
    insertCard("0000-FFFF");
    std::string path;
    EXPECT_TRUE(isExternalSDCardPresentAndReturnPath(path));
    EXPECT_EQ(path, "/storage/0000-FFFF/");
}

TEST_F(CardScan, CardWithoutGroupBitsIsSkippedWithoutAProbe) {
    // 0750 lacks group write, 0730 lacks group read and 0707 lacks both, so none of them passes,
    // whatever the owner or others may do.
    for (mode_t mode : {0750, 0730, 0707}) {
        vdtest::removeTree(hostPath("/storage"));
        makeDirs("/storage");
        insertCard("1A2B-3C4D", mode);
        std::string path;
        EXPECT_FALSE(isExternalSDCardPresentAndReturnPath(path)) << std::oct << mode;
        EXPECT_EQ(path, "/sdcard/");
        EXPECT_EQ(entriesIn("/storage/1A2B-3C4D"), 0);
    }
    // This message follows a failed probe, so its absence shows that the permission bits ended the
    // check earlier.
    EXPECT_FALSE(logHas("not writable"));
}

TEST_F(CardScan, UnwritableCardIsReportedAndSkipped) {
    insertCard("1A2B-3C4D");
    // Name and mode pass the filters, so the planted error on the probe's open is what turns this
    // card down.
    host::testing::failCall(host::FileOp::Open, probePath("/storage/1A2B-3C4D"), EROFS);
    std::string path;
    EXPECT_FALSE(isExternalSDCardPresentAndReturnPath(path));
    EXPECT_EQ(path, "/sdcard/");
    EXPECT_TRUE(logHas("isExternalSDCardPresentAndWritable::SD card found but not writable"));
    EXPECT_TRUE(logHas("Error: Failed to open file for writing:: error == Read-only file system"));
}

TEST_F(CardScan, FilesAndMissingStorageAreNoCards) {
    // The name would match, but a regular file drops out at the type check, before its name is
    // looked at.
    writeFile("/storage/1A2B-3C4D", "a file with a card's name");
    std::string path = "untouched";
    EXPECT_FALSE(isExternalSDCardPresentAndReturnPath(path));
    EXPECT_EQ(path, "/sdcard/");  // "." and ".." are folders too

    // With no folder to open, the scan returns before its loop and never assigns `path`.
    vdtest::removeTree(hostPath("/storage"));
    path = "untouched";
    EXPECT_FALSE(isExternalSDCardPresentAndReturnPath(path));
    EXPECT_EQ(path, "untouched");
}

TEST_F(CardScan, WritableProbe) {
    makeDirs("/sdcard/Tarvik");
    EXPECT_TRUE(isWritableDirectory("/sdcard/Tarvik"));
    EXPECT_EQ(entriesIn("/sdcard/Tarvik"), 0);

    EXPECT_FALSE(isWritableDirectory("/sdcard/missing"));
    EXPECT_TRUE(
            logHas("Error: Path is not a directory or cannot be accessed.:: error == No such "
                   "file or directory"));
    writeFile("/sdcard/file", "x");
    EXPECT_FALSE(isWritableDirectory("/sdcard/file"));
}

TEST_F(CardScan, ProbeThatCannotBeDeletedStillCountsAsWritable) {
    makeDirs("/sdcard/Tarvik");
    std::string probe = probePath("/sdcard/Tarvik");
    // The file stays on disk after the failed removal, which lets the test read the four bytes
    // that the probe wrote.
    host::testing::failCall(host::FileOp::Remove, probe, EBUSY);
    EXPECT_TRUE(isWritableDirectory("/sdcard/Tarvik"));
    EXPECT_EQ(readFile(probe), "test");
    EXPECT_TRUE(logHas("Warning: Failed to remove test file:: error == Device or resource busy"));
}

}  // namespace
