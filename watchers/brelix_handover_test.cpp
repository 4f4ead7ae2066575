#include "watchers/brelix_handover.h"

#include <gtest/gtest.h>

#include <string>

#include "host/files.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"

namespace {

constexpr char kSource[] = "/data/misc/wifi/brelix.txt";
constexpr char kCopy[] = "/sdcard/Tarvik/brelix/brelix.txt";

class BrelixHandoverTest : public vdtest::ModuleTableTest {};

TEST_F(BrelixHandoverTest, WithoutTheWlanLogNothingIsCopiedOrCreated) {
    checkAndCopyBrelixFile(kSource);
    std::string log = logText();
    EXPECT_NE(log.find("I vestrad: checkAndCopyFile: is brelix file present :: 0\n"),
              std::string::npos);
    EXPECT_EQ(log.find("checkAndCopyFile::"), std::string::npos);
    EXPECT_EQ(log.find("src file path"), std::string::npos);
    EXPECT_FALSE(exists("/sdcard/Tarvik/brelix"));
}

TEST_F(BrelixHandoverTest, TheLogIsCopiedIntoTheLogFolderAndReplacedOnTheNextStop) {
    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    writeFile(kSource, "first wlan log\n");
    checkAndCopyBrelixFile(kSource);
    EXPECT_EQ(readFile(kCopy), "first wlan log\n");

    writeFile(kSource, "second");
    checkAndCopyBrelixFile(kSource);
    EXPECT_EQ(readFile(kCopy), "second");
    EXPECT_EQ(readFile(kSource), "second");

    std::string log = logText();
    EXPECT_TRUE(vdtest::appearInOrder(
            log, {"I vestrad: checkAndCopyFile: is brelix file present :: 1\n",
                  "D vestrad: checkAndCopyFile: src file path :: /data/misc/wifi/brelix.txt, "
                  "destination file path ::  /sdcard/Tarvik/brelix/brelix.txt\n",
                  "I vestrad: checkAndCopyFile::brelix::File copied successfully at "
                  "destination\n"}));
    EXPECT_EQ(vdtest::occurrences(log, "File copied successfully at destination"), 2u);
}

TEST_F(BrelixHandoverTest, InSecureModeTheCopyGoesToTheSecureLogFolder) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "34");
    setProperty("persist.sys.vd.secure_mode", "true");
    writeFile(kSource, "wlan log");
    checkAndCopyBrelixFile(kSource);
    EXPECT_EQ(readFile("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/brelix/"
                       "brelix.txt"),
              "wlan log");
    EXPECT_FALSE(exists(kCopy));
}

TEST_F(BrelixHandoverTest, AFailedCopyIsLoggedWithItsReason) {
    writeFile(kSource, "wlan log");
    // The destination folder's place is taken by a file.
    writeFile("/sdcard/Tarvik/brelix", "not a folder");
    checkAndCopyBrelixFile(kSource);
    EXPECT_NE(logText().find("E vestrad: checkAndCopyFile::brelix::File copy failed due to :: "),
              std::string::npos);
    EXPECT_EQ(logText().find("File copied successfully"), std::string::npos);
    EXPECT_EQ(readFile("/sdcard/Tarvik/brelix"), "not a folder");
}

TEST_F(BrelixHandoverTest, AnUnreadableLogCountsAsMissing) {
    writeFile(kSource, "wlan log");
    host::testing::failCall(host::FileOp::Open, kSource, EACCES);
    checkAndCopyBrelixFile(kSource);
    EXPECT_NE(logText().find("checkAndCopyFile: is brelix file present :: 0"), std::string::npos);
    EXPECT_FALSE(exists(kCopy));
}

}  // namespace
