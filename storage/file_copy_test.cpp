/*
 * Runs both copies on a device root kept in a host folder and compares contents, mode, error text
 * and log lines. The success cases replace longer files with binary content, so a mangled byte or
 * a leftover tail would show. The failure cases use real obstacles, such as a folder, a FIFO or a
 * link, or a fault planted on one file operation, and several of them check that the old
 * destination survives.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "logging/debug_singleton.h"
#include "storage/file_copy.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/outside_folder.h"

namespace {

class FileCopy : public vdtest::DeviceRootTest {
  protected:
    mode_t modeOf(const std::string& devicePath) {
        struct stat st;
        EXPECT_EQ(::stat(hostPath(devicePath).c_str(), &st), 0) << devicePath;
        // Keeps the permission, set-id and sticky bits and drops the file type, so the result
        // compares with a plain mode such as 0640.
        return st.st_mode & 07777;
    }
};

// Bytes a text copy would mangle: zeros, a CR LF pair, high bytes.
std::string binaryContent() {
    // The length is given because the constructor would otherwise stop at the zero after the "a";
    // with it, all eight bytes are taken.
    std::string content("a\0b\r\n\xff\x80z", 8);
    // 7 shares no factor with 256, so the low byte runs through all 256 values before it repeats.
    // The whole content is 70008 bytes.
    for (int i = 0; i < 70000; ++i)
        content.push_back(static_cast<char>(i * 7));
    return content;
}

TEST_F(FileCopy, CopyFileTruncatesALongerDestination) {
    writeFile("/sdcard/src.bin", binaryContent());
    // At 200000 bytes the old file is far longer than the new 70008, so a copy that did not
    // shorten it would leave a tail of "x".
    writeFile("/sdcard/dst.bin", std::string(200000, 'x'));
    // Starts out filled to show that success clears it.
    std::string error = "stale";
    EXPECT_TRUE(copyFile("/sdcard/src.bin", "/sdcard/dst.bin", error));
    EXPECT_EQ(readFile("/sdcard/dst.bin"), binaryContent());
    EXPECT_EQ(error, "");
}

TEST_F(FileCopy, CopyFileReportsAMissingSource) {
    // An existing destination shows that a source that cannot be opened costs nothing on the other
    // side.
    writeFile("/sdcard/dst.txt", "keep");
    std::string error;
    EXPECT_FALSE(copyFile("/sdcard/missing.txt", "/sdcard/dst.txt", error));
    EXPECT_EQ(error, strerror(ENOENT));
    EXPECT_EQ(readFile("/sdcard/dst.txt"), "keep");
    EXPECT_TRUE(logHas("Error: Could not open source file: error == No such file or directory "));
}

TEST_F(FileCopy, CopyFileReportsAnUnwritableDestination) {
    // The message checked at the end is logged at debug level, so debug logging has to be on
    // before the copy.
    debugSingleton::getInstance().debugLog = true;
    writeFile("/sdcard/src.txt", "data");
    host::testing::failCall(host::FileOp::Open, "/sdcard/ro/dst.txt", EROFS);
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
    // Differs from the old destination's 0444, so the last check can tell a mode taken from the
    // source from one that was kept.
    ASSERT_EQ(chmod(hostPath("/sdcard/src.bin").c_str(), 0640), 0);
    writeFile("/sdcard/Tarvik/config.json", std::string(100000, 'o'));
    // An ordinary user cannot open this file for writing, but a rename over it needs rights on the
    // folder only.
    ASSERT_EQ(chmod(hostPath("/sdcard/Tarvik/config.json").c_str(), 0444), 0);
    std::string error;
    EXPECT_TRUE(copyFileOfStream("/sdcard/src.bin", "/sdcard/Tarvik/config.json", error));
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), binaryContent());
    EXPECT_EQ(modeOf("/sdcard/Tarvik/config.json"), 0640u);
}

TEST_F(FileCopy, StreamCopyFailuresLeaveTheDestinationAsItWas) {
    writeFile("/sdcard/src.txt", "new");
    makeDirs("/sdcard/folder");
    // A plain open for reading would wait here for a writer, so this row also shows that the copy
    // does not block.
    ASSERT_EQ(::mkfifo(hostPath("/sdcard/fifo").c_str(), 0666), 0);
    // The link leads to a source that copies well by itself, so the link alone is the reason for
    // the refusal.
    ASSERT_EQ(::symlink(hostPath("/sdcard/src.txt").c_str(), hostPath("/sdcard/link").c_str()), 0);
    // `error` is what the caller receives and `message` is the log line. For a failed open or
    // rename the caller gets just the system's text; for a failed read or sync it gets a whole
    // sentence, to which the log adds the destination.
    struct Case {
        const char* source;
        host::FileOp op;
        const char* faultPath;  // null: no fault
        int err;
        const char* error;
        const char* message;
    } cases[] = {
            {"/sdcard/missing.txt", host::FileOp::Open, nullptr, 0, "No such file or directory",
             "Error: Could not open source file: /sdcard/missing.txt, error = No such file or "
             "directory"},
            {"/sdcard/folder", host::FileOp::Open, nullptr, 0, "Is a directory",
             "Error: Could not open source file: /sdcard/folder, error = Is a directory"},
            {"/sdcard/fifo", host::FileOp::Open, nullptr, 0, "Not a regular file",
             "Error: Could not open source file: /sdcard/fifo, error = Not a regular file"},
            {"/sdcard/link", host::FileOp::Open, nullptr, 0, "Refusing to follow a symbolic link",
             "Error: Could not open source file: /sdcard/link, error = Refusing to follow a "
             "symbolic link"},
            {"/sdcard/src.txt", host::FileOp::Open, "/sdcard/dst.txt", EROFS,
             "Read-only file system",
             "Error: Could not open destination file: /sdcard/dst.txt, error = Read-only file "
             "system"},
            // The source opens but its read fails.
            {"/sdcard/src.txt", host::FileOp::Read, "/sdcard/src.txt", EIO,
             "Error: Could not copy file content, with error :Input/output error",
             "Error: Could not copy file content, with error :Input/output error to dest path : "
             "/sdcard/dst.txt"},
            {"/sdcard/src.txt", host::FileOp::Sync, "/sdcard/dst.txt", ENOSPC,
             "Error: Failed to flush destination file, with error :No space left on device",
             "Error: Failed to flush destination file, with error :No space left on device: to "
             "dest path : /sdcard/dst.txt"},
            {"/sdcard/src.txt", host::FileOp::Rename, "/sdcard/dst.txt", EPERM,
             "Operation not permitted",
             "Error: Could not delete existing destination file: /sdcard/dst.txt, error = "
             "Operation not permitted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Drops the fault of the row before, so that each row fails for its own reason alone.
        host::testing::clearFaults();
        // Written anew for each row, so a file replaced by mistake in one row cannot mislead the
        // next.
        writeFile("/sdcard/dst.txt", "old");
        if (c.faultPath != nullptr)
            host::testing::failCall(c.op, c.faultPath, c.err);
        std::string error;
        EXPECT_FALSE(copyFileOfStream(c.source, "/sdcard/dst.txt", error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(logHas(c.message));
        // The sync and rename rows matter most here: they fail late, when the new contents have
        // already been copied beside the old file.
        EXPECT_EQ(readFile("/sdcard/dst.txt"), "old");
    }
}

TEST_F(FileCopy, NeitherCopyWritesThroughALinkNorLeavesATemporaryFile) {
    vdtest::OutsideFolder outside(root_);
    outside.write("file", "outside");
    std::string target = outside.file("file");
    writeFile("/sdcard/src.txt", "new");
    makeDirs("/sdcard/Tarvik");
    // The destination is itself a link to a file outside the device root, so a plain open for
    // writing would overwrite that file.
    ASSERT_EQ(::symlink(target.c_str(), hostPath("/sdcard/Tarvik/config.json").c_str()), 0);
    std::string error;
    EXPECT_FALSE(copyFile("/sdcard/src.txt", "/sdcard/Tarvik/config.json", error));
    EXPECT_EQ(error, "Refusing to follow a symbolic link");
    // The leading "E" asks for an error-level line, which comes from reportRefusal(); the usual
    // message about the destination is a debug one.
    EXPECT_TRUE(
            logHas("E vestrad: Error: refusing /sdcard/Tarvik/config.json: Refusing to follow "
                   "a symbolic link"));
    EXPECT_FALSE(copyFileOfStream("/sdcard/src.txt", "/sdcard/Tarvik/config.json", error));
    EXPECT_TRUE(
            logHas("Error: Could not open destination file: /sdcard/Tarvik/config.json, "
                   "error = Refusing to follow a symbolic link"));
    // Checked after both attempts, so one comparison covers both copies.
    EXPECT_EQ(outside.read("file"), "outside");

    // A successful copy leaves only the file itself behind.
    EXPECT_TRUE(copyFile("/sdcard/src.txt", "/sdcard/Tarvik/copy.txt", error));
    EXPECT_EQ(readFile("/sdcard/Tarvik/copy.txt"), "new");
    std::vector<std::string> names = filesIn("/sdcard/Tarvik");
    // The link is still in place and only the copy was added; a temporary file left by one of the
    // three attempts would be listed as well.
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", "copy.txt"}));
}

}  // namespace
