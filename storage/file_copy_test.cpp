#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "host/files.h"
#include "logging/debug_singleton.h"
#include "storage/file_copy.h"
#include "tests/support/device_root_fixture.h"

namespace {

class FileCopy : public vdtest::DeviceRootTest {
  protected:
    mode_t modeOf(const std::string& devicePath) {
        struct stat st;
        EXPECT_EQ(::stat(hostPath(devicePath).c_str(), &st), 0) << devicePath;
        return st.st_mode & 07777;
    }
};

// Bytes a text copy would mangle: zeros, a CR LF pair, high bytes.
std::string binaryContent() {
    std::string content("a\0b\r\n\xff\x80z", 8);
    for (int i = 0; i < 70000; ++i)
        content.push_back(static_cast<char>(i * 7));
    return content;
}

TEST_F(FileCopy, CopyFileTruncatesALongerDestination) {
    writeFile("/sdcard/src.bin", binaryContent());
    writeFile("/sdcard/dst.bin", std::string(200000, 'x'));
    std::string error = "stale";
    EXPECT_TRUE(copyFile("/sdcard/src.bin", "/sdcard/dst.bin", error));
    EXPECT_EQ(readFile("/sdcard/dst.bin"), binaryContent());
    EXPECT_EQ(error, "");
}

TEST_F(FileCopy, CopyFileReportsAMissingSource) {
    writeFile("/sdcard/dst.txt", "keep");
    std::string error;
    EXPECT_FALSE(copyFile("/sdcard/missing.txt", "/sdcard/dst.txt", error));
    EXPECT_EQ(error, strerror(ENOENT));
    EXPECT_EQ(readFile("/sdcard/dst.txt"), "keep");
    EXPECT_TRUE(logHas("Error: Could not open source file: error == No such file or directory "));
}

TEST_F(FileCopy, CopyFileReportsAnUnwritableDestination) {
    debugSingleton::getInstance().debugLog = true;
    writeFile("/sdcard/src.txt", "data");
    host::testing::failCall(host::FileOp::Fopen, "/sdcard/ro/dst.txt", EROFS);
    std::string error;
    EXPECT_FALSE(copyFile("/sdcard/src.txt", "/sdcard/ro/dst.txt", error));
    EXPECT_EQ(error, strerror(EROFS));
    EXPECT_TRUE(logHas("Error: Could not open destination file: error == "));
}

TEST_F(FileCopy, CopyFileReportsAFailedRead) {
    makeDirs("/sdcard/folder");  // opens, but reading it fails
    std::string error;
    EXPECT_FALSE(copyFile("/sdcard/folder", "/sdcard/dst.txt", error));
    EXPECT_EQ(error, strerror(EISDIR));
}

TEST_F(FileCopy, StreamCopyReplacesAReadOnlyDestinationAndTakesTheSourceMode) {
    writeFile("/sdcard/src.bin", binaryContent());
    ASSERT_EQ(chmod(hostPath("/sdcard/src.bin").c_str(), 0640), 0);
    writeFile("/sdcard/Tarvik/config.json", std::string(100000, 'o'));
    ASSERT_EQ(chmod(hostPath("/sdcard/Tarvik/config.json").c_str(), 0444), 0);
    std::string error;
    EXPECT_TRUE(copyFileOfStream("/sdcard/src.bin", "/sdcard/Tarvik/config.json", error));
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), binaryContent());
    EXPECT_EQ(modeOf("/sdcard/Tarvik/config.json"), 0640u);
}

TEST_F(FileCopy, StreamCopyStopsWhenTheOldDestinationCannotBeDeleted) {
    writeFile("/sdcard/src.txt", "new");
    writeFile("/sdcard/dst.txt", "old");
    host::testing::failCall(host::FileOp::Unlink, "/sdcard/dst.txt", EPERM);
    std::string error;
    EXPECT_FALSE(copyFileOfStream("/sdcard/src.txt", "/sdcard/dst.txt", error));
    EXPECT_EQ(error, strerror(EPERM));
    EXPECT_EQ(readFile("/sdcard/dst.txt"), "old");
    EXPECT_TRUE(
            logHas("Error: Could not delete existing destination file: /sdcard/dst.txt, "
                   "error = Operation not permitted"));
}

TEST_F(FileCopy, StreamCopyFailures) {
    writeFile("/sdcard/src.txt", "new");
    makeDirs("/sdcard/folder");
    struct Case {
        const char* source;
        const char* destination;
        host::FileOp op;
        const char* faultPath;
        const char* error;
        const char* message;
    } cases[] = {
            {"/sdcard/missing.txt", "/sdcard/d1.txt", host::FileOp::Open, "",
             "No such file or directory",
             "Error: Could not open source file: /sdcard/missing.txt, error = No such file or "
             "directory"},
            {"/sdcard/src.txt", "/sdcard/d2.txt", host::FileOp::Open, "/sdcard/d2.txt",
             "Read-only file system",
             "Error: Could not open destination file: /sdcard/d2.txt, error = Read-only file "
             "system"},
            {"/sdcard/folder", "/sdcard/d3.txt", host::FileOp::Open, "",
             "Error: Could not copy file content, with error :Is a directory",
             "Error: Could not copy file content, with error :Is a directory to dest path : "
             "/sdcard/d3.txt"},
    };
    for (const Case& c : cases) {
        host::testing::clearFaults();
        if (c.faultPath[0] != '\0')
            host::testing::failCall(c.op, c.faultPath, EROFS);
        std::string error;
        EXPECT_FALSE(copyFileOfStream(c.source, c.destination, error)) << c.source;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(logHas(c.message)) << c.message;
    }
}

TEST_F(FileCopy, StreamCopySucceedsWhenOnlyTheAftercareFails) {
    writeFile("/sdcard/src.txt", "new");
    host::testing::failCall(host::FileOp::Stat, "/sdcard/src.txt", EIO);
    std::string error;
    EXPECT_TRUE(copyFileOfStream("/sdcard/src.txt", "/sdcard/dst.txt", error));
    EXPECT_EQ(readFile("/sdcard/dst.txt"), "new");
    EXPECT_TRUE(logHas("Error: Could not get source file permissions: /sdcard/src.txt"));
}

}  // namespace
