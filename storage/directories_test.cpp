/*
 * Exercises folder creation and the path checks on a device root kept in a host folder. The code
 * under test gets device paths, while the test's own stat and chmod calls reach the same places
 * through hostPath(). Failures come from real obstacles, such as a file in the way, or from a
 * fault planted on one mkdir, and the tests check errno as well as the folders left behind.
 */
#include <errno.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host/files.h"
#include "logging/debug_singleton.h"
#include "storage/directories.h"
#include "tests/support/device_root_fixture.h"

namespace {

class Directories : public vdtest::DeviceRootTest {
  protected:
    bool isDir(const std::string& devicePath) {
        struct stat st;
        return ::stat(hostPath(devicePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

TEST_F(Directories, MkdirAllCreatesEveryLevel) {
    // The closing slash makes the loop create "/a/b/c" and the final step meet it again, which
    // must still count as success.
    EXPECT_EQ(mkdir_all("/a/b/c/"), 0);
    EXPECT_TRUE(isDir("/a"));
    EXPECT_TRUE(isDir("/a/b"));
    EXPECT_TRUE(isDir("/a/b/c"));
    EXPECT_EQ(mkdir_all("/a/b/c/"), 0);  // already there
    EXPECT_EQ(mkdir_all("/a/b/d"), 0);
    EXPECT_TRUE(isDir("/a/b/d"));
}

TEST_F(Directories, MkdirAllRefusesLongPathsAndCreatesNothing) {
    // "/long/" has 6 characters, so the whole path has 4096, one more than the buffer holds beside
    // its terminator.
    std::string path = "/long/" + std::string(4096 - 6, 'x');
    ASSERT_EQ(path.size(), 4096u);
    errno = 0;
    EXPECT_EQ(mkdir_all(path.c_str()), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(exists("/long"));
}

TEST_F(Directories, MkdirAllStopsAtTheFirstRealFailure) {
    // Only the second level fails, so "/a" has been made by then and stays: nothing is rolled
    // back.
    host::testing::failCall(host::FileOp::Mkdir, "/a/b", EACCES);
    EXPECT_EQ(mkdir_all("/a/b/c/"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(isDir("/a"));
    EXPECT_FALSE(exists("/a/b"));

    writeFile("/file", "x");  // a file where a folder is expected
    EXPECT_EQ(mkdir_all("/file/sub/"), -1);
    EXPECT_EQ(errno, ENOTDIR);
    // From "/sdcard" the first ".." reaches the root and the second would leave it, which ends in
    // EACCES.
    EXPECT_EQ(mkdir_all("/sdcard/../../outside/"), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(Directories, EnsureDirectoryExistsMakesTheFolderOfAFile) {
    EXPECT_TRUE(ensureDirectoryExists("/sdcard/Tarvik/config.json"));
    EXPECT_TRUE(isDir("/sdcard/Tarvik"));
    EXPECT_FALSE(exists("/sdcard/Tarvik/config.json"));
    EXPECT_TRUE(ensureDirectoryExists("/sdcard/Tarvik/config.json"));  // already there
    EXPECT_TRUE(ensureDirectoryExists("/enterprise/tarvik/"));
    EXPECT_TRUE(isDir("/enterprise/tarvik"));
}

TEST_F(Directories, EnsureDirectoryExistsFailures) {
    EXPECT_FALSE(ensureDirectoryExists("config.json"));
    EXPECT_TRUE(logHas("No directory in path: config.json"));

    writeFile("/sdcard/Tarvik", "a file");
    EXPECT_FALSE(ensureDirectoryExists("/sdcard/Tarvik/config.json"));
    EXPECT_TRUE(logHas("/sdcard/Tarvik exists but is not a directory"));

    // The folder is missing, so mkdir_all() runs and meets the planted fault, whose errno supplies
    // the text of the message.
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/brelix", EROFS);
    EXPECT_FALSE(ensureDirectoryExists("/sdcard/brelix/brelix.txt"));
    EXPECT_TRUE(logHas("Failed to create directory /sdcard/brelix: Read-only file system"));
}

TEST_F(Directories, CheckDirectoryExistsNeedsGroupReadAndWrite) {
    // The first two modes carry both group bits. 0707 shows that rights for others do not make up
    // for missing group rights.
    struct Case {
        mode_t mode;
        bool expected;
    } cases[] = {{0770, true}, {0760, true}, {0750, false}, {0730, false}, {0707, false}};
    makeDirs("/mnt/product/enterprise");
    for (const Case& c : cases) {
        // chmod sets the mode exactly, whereas one passed to mkdir would be cut by the umask.
        ASSERT_EQ(chmod(hostPath("/mnt/product/enterprise").c_str(), c.mode), 0);
        EXPECT_EQ(checkDirectoryExists("/mnt/product/enterprise"), c.expected)
                << std::oct << c.mode;
    }
    EXPECT_FALSE(checkDirectoryExists("/mnt/missing"));
    writeFile("/mnt/file", "x");
    // With every permission bit set, only the type check can refuse this file.
    ASSERT_EQ(chmod(hostPath("/mnt/file").c_str(), 0777), 0);
    EXPECT_FALSE(checkDirectoryExists("/mnt/file"));
}

TEST_F(Directories, StorageRootPrefixes) {
    // The prefix must stand at the very start, in lower case and with its closing slash. A line
    // feed or carriage return further on is refused too, so the rest of the path also matters.
    struct Case {
        std::string path;
        bool expected;
    } cases[] = {
            {"/sdcard/", true},      {"/storage/1A2B-3C4D/", true}, {"/storage/", true},
            {"/sdcard", false},      {"/data/logs/", false},        {"sdcard/", false},
            {" /sdcard/", false},    {"/SDCARD/", false},           {"UNKNOWN", false},
            {"/sdcard/a\nb", false}, {"/storage/x\r", false},       {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(startsWithSdcardOrStorage(c.path), c.expected) << c.path;
}

}  // namespace
