#include "daemon/boot_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/clock.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"

namespace {

class BootCheckTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // The line for a failed attempt is written at debug level, and the tests count it.
        setProperty("persist.sys.vd.debug_log", "true");
        host::testing::setSleepHook([this](std::chrono::nanoseconds duration) {
            // The pause is recorded before onSleep_ runs, so the callback gets 1 for the first
            // pause, 2 for the second.
            sleeps_.push_back(duration);
            if (onSleep_)
                onSleep_(static_cast<int>(sleeps_.size()));
        });
    }

    // Number of settings queries so far.
    int queries() {
        // The tool adds one line per call, so the newlines are the calls.
        std::string calls = readFile("/data/settings_calls");
        int count = 0;
        for (char c : calls)
            count += c == '\n';
        return count;
    }

    int count(const std::string& message) {
        std::string log = logText();
        int n = 0;
        for (size_t at = log.find(message); at != std::string::npos;
             at = log.find(message, at + 1)) {
            ++n;
        }
        return n;
    }

    std::vector<std::chrono::nanoseconds> sleeps_;
    // Lets a test change the device in the middle of the wait; left empty, pauses are only
    // recorded.
    std::function<void(int)> onSleep_;
};

TEST_F(BootCheckTest, ALaterBootGoesOnAfterOneQuery) {
    vdtest::installSettingsTool(root_, "5", "/data/settings_calls");
    EXPECT_EQ(duringBootCheckFileSystemAvailability("/sdcard/Tarvik/"), 0);
    EXPECT_TRUE(exists("/sdcard/Tarvik"));
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(readFile("/data/settings_calls"), "get global boot_count\n");
    EXPECT_TRUE(sleeps_.empty());
    EXPECT_EQ(count("I vestrad: vestrad::duringBootCheckFileSystemAvailability::path == "
                    "/sdcard/Tarvik/\n"),
              1);
    EXPECT_EQ(count("I vestrad: vestrad::Directory created successfully:\n"), 1);
    EXPECT_EQ(count("I vestrad: vestrad::Boot count::result == 5\n"), 1);
}

TEST_F(BootCheckTest, AnEarlyBootWithoutThePartitionMakesFortyQuickAttempts) {
    for (const char* bootCount : {"0", "1"}) {
        SCOPED_TRACE(bootCount);
        ::unlink(hostPath("/data/settings_calls").c_str());
        // The call file was removed just before, so each boot count starts its own count of
        // queries from zero.
        vdtest::installSettingsTool(root_, bootCount, "/data/settings_calls");
        EXPECT_EQ(duringBootCheckFileSystemAvailability("/sdcard/Tarvik/"), 1);
        EXPECT_EQ(queries(), 40);
        EXPECT_TRUE(sleeps_.empty());
    }
    // The log, unlike the call file, runs on through both rounds: 2 boot counts * 40 attempts = 80
    // lines.
    EXPECT_EQ(count("I vestrad: vestrad::Boot count is less than 2\n"), 80);
    EXPECT_EQ(count("I vestrad: vestrad::dirExist == 0\n"), 80);
    EXPECT_EQ(count("I vestrad: vestrad::Exhausted all attempts. Unable to create directory: \n"),
              2);
}

TEST_F(BootCheckTest, AnEarlyBootEndsWhenThePartitionAppears) {
    vdtest::installSettingsTool(root_, "1", "/data/settings_calls");
    makeDirs("/mnt/product/enterprise");
    ::chmod(hostPath("/mnt/product/enterprise").c_str(), 0770);
    EXPECT_EQ(duringBootCheckFileSystemAvailability("/sdcard/Tarvik/"), 0);
    // The partition is there from the start, so the first attempt already ends the wait, even at
    // boot count 1.
    EXPECT_EQ(queries(), 1);
    EXPECT_EQ(count("I vestrad: vestrad::dirExist == 1\n"), 1);
}

TEST_F(BootCheckTest, APartitionWithoutGroupAccessDoesNotCount) {
    vdtest::installSettingsTool(root_, "0", "/data/settings_calls");
    makeDirs("/mnt/product/enterprise");
    ::chmod(hostPath("/mnt/product/enterprise").c_str(), 0700);
    // The folder exists, but mode 0700 gives the group nothing; with 0770 in the test above the
    // same folder ends the wait.
    EXPECT_EQ(duringBootCheckFileSystemAvailability("/sdcard/Tarvik/"), 1);
    EXPECT_EQ(queries(), 40);
}

TEST_F(BootCheckTest, AFolderThatCannotBeCreatedIsRetriedEveryFiveSeconds) {
    vdtest::installSettingsTool(root_, "5", "/data/settings_calls");
    vdtest::removeTree(hostPath("/sdcard"));
    // A plain file at the parent path makes every mkdir below it fail.
    writeFile("/sdcard", "a file where the folder should be");
    EXPECT_EQ(duringBootCheckFileSystemAvailability("/sdcard/Tarvik/"), 1);
    ASSERT_EQ(sleeps_.size(), 40u);
    for (auto pause : sleeps_)
        EXPECT_EQ(pause, std::chrono::seconds(5));
    // The boot count is asked only after the folder was created, which never happens here.
    EXPECT_EQ(queries(), 0);
    EXPECT_EQ(count("D vestrad: vestrad::Attempt no :: 1 :: Failed to create directory: \n"), 1);
    EXPECT_EQ(count("D vestrad: vestrad::Attempt no :: 40 :: Failed to create directory: \n"), 1);
    EXPECT_EQ(count("I vestrad: vestrad::Exhausted all attempts. Unable to create directory: \n"),
              1);
}

TEST_F(BootCheckTest, StorageThatBecomesUsableEndsTheWait) {
    vdtest::installSettingsTool(root_, "3", "/data/settings_calls");
    vdtest::removeTree(hostPath("/sdcard"));
    writeFile("/sdcard", "not yet mounted");
    // Storage appears during the third pause.
    onSleep_ = [this](int pauses) {
        if (pauses == 3) {
            ::unlink(hostPath("/sdcard").c_str());
            makeDirs("/sdcard");
        }
    };
    EXPECT_EQ(duringBootCheckFileSystemAvailability("/sdcard/Tarvik/"), 0);
    // Attempts 1 to 3 fail and pause; the callback repairs the storage in the third pause, and
    // attempt 4 creates the folder and makes the single query.
    EXPECT_EQ(sleeps_.size(), 3u);
    EXPECT_EQ(queries(), 1);
    EXPECT_TRUE(exists("/sdcard/Tarvik"));
}

}  // namespace
