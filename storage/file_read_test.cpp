/*
 * Checks what fileReader and isFileExists answer for plain, empty, absent, locked, special and
 * oversized files. The tests plant files under device paths through the fixture, and hostPath
 * gives the matching real path where mkfifo, symlink or truncate is called directly. Both
 * functions open through host::openRegularFile, so an injected open failure reaches either of
 * them. Refusals are checked twice, by the null result and by the error line in the log.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "host/files.h"
#include "storage/file_read.h"
#include "tests/support/device_root_fixture.h"

namespace {

class FileRead : public vdtest::DeviceRootTest {};

TEST_F(FileRead, ReadsTheWholeFileTerminated) {
    // The count 19 is 7 characters of JSON, the line feed and 11 of "second line".
    std::string content("{\"a\":1}\nsecond line", 19);
    writeFile("/sdcard/Tarvik/config.json", content);
    std::unique_ptr<char[]> text(fileReader("/sdcard/Tarvik/config.json"));
    ASSERT_NE(text, nullptr);
    // The string is built from the bare pointer and so ends at the first zero byte: equality shows
    // the terminator stands right after the content.
    EXPECT_EQ(std::string(text.get()), content);
}

TEST_F(FileRead, EmptyFileGivesOnlyTheTerminator) {
    writeFile("/sdcard/empty.json", "");
    std::unique_ptr<char[]> text(fileReader("/sdcard/empty.json"));
    ASSERT_NE(text, nullptr);
    // A length of 0 still allocates one byte, so an empty file gives an empty text and not the
    // null of a failed read.
    EXPECT_EQ(text[0], '\0');
}

TEST_F(FileRead, MissingOrUnopenableFileGivesNull) {
    EXPECT_EQ(fileReader("/sdcard/missing.json"), nullptr);
    writeFile("/sdcard/locked.json", "x");
    // EACCES is not one of the errno values fileReader logs, so this failure shows only as null.
    host::testing::failCall(host::FileOp::Open, "/sdcard/locked.json", EACCES);
    EXPECT_EQ(fileReader("/sdcard/locked.json"), nullptr);
}

TEST_F(FileRead, FileExistsOnlyForReadableFiles) {
    writeFile("/sdcard/Tarvik/config.json", "{}");
    writeFile("/sdcard/Tarvik/locked.txt", "x");
    host::testing::failCall(host::FileOp::Open, "/sdcard/Tarvik/locked.txt", EACCES);
    EXPECT_TRUE(isFileExists("/sdcard/Tarvik/config.json"));
    EXPECT_FALSE(isFileExists("/sdcard/Tarvik/locked.txt"));
    EXPECT_FALSE(isFileExists("/sdcard/Tarvik/missing.txt"));
    EXPECT_FALSE(isFileExists("/sdcard/Tarvik"));  // a folder is no file
    EXPECT_FALSE(isFileExists("/sdcard/../../etc/passwd"));
}

TEST_F(FileRead, ReadsNoLinkFifoOrFolderAndNeverBlocks) {
    makeDirs("/sdcard/Tarvik/folder.json");
    // Nothing opens the fifo for writing, so an ordinary blocking open for reading would hang the
    // test here.
    ASSERT_EQ(::mkfifo(hostPath("/sdcard/Tarvik/fifo.json").c_str(), 0666), 0);
    writeFile("/sdcard/elsewhere.json", "{}");
    ASSERT_EQ(::symlink(hostPath("/sdcard/elsewhere.json").c_str(),
                        hostPath("/sdcard/Tarvik/link.json").c_str()),
              0);
    struct Case {
        const char* path;
        const char* line;
        // What isFileExists returns. The folder row has an error line yet is false: fileReader
        // logs EISDIR, but isFileExists counts only ELOOP and EINVAL as present.
        bool present;
    } cases[] = {
            {"/sdcard/Tarvik/fifo.json",
             "fileReader::refusing /sdcard/Tarvik/fifo.json: Not a regular file", true},
            {"/sdcard/Tarvik/link.json",
             "fileReader::refusing /sdcard/Tarvik/link.json: Refusing to follow a symbolic link",
             true},
            {"/sdcard/Tarvik/folder.json",
             "fileReader::refusing /sdcard/Tarvik/folder.json: Is a directory", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileReader(c.path), nullptr) << c.path;
        EXPECT_NE(logText().find(std::string("E vestrad: ") + c.line), std::string::npos) << c.line;
        // Present, so that a copy refuses it aloud; a folder is no file.
        EXPECT_EQ(isFileExists(c.path), c.present) << c.path;
    }
}

TEST_F(FileRead, AFileLargerThanAnyDocumentIsNotRead) {
    struct Case {
        // The limit itself, 8,388,608 bytes, is still read, since only a greater size is refused;
        // one byte more gives null.
        off_t size;
        bool read;
    } cases[] = {
            {static_cast<off_t>(vd::kMaxFileReaderBytes), true},
            {static_cast<off_t>(vd::kMaxFileReaderBytes) + 1, false},
            {off_t(3) << 30, false},  // beyond what an int can count
    };
    for (const Case& c : cases) {
        writeFile("/sdcard/Tarvik/config.json", "");
        // Sparse: no test writes gigabytes.
        ASSERT_EQ(::truncate(hostPath("/sdcard/Tarvik/config.json").c_str(), c.size), 0);
        std::unique_ptr<char[]> text(fileReader("/sdcard/Tarvik/config.json"));
        EXPECT_EQ(text != nullptr, c.read) << c.size;
    }
    // This is the line of the last row: 3 * 2^30 = 3,221,225,472, which shows that the size is
    // logged without being cut to 32 signed bits.
    EXPECT_NE(logText().find("E vestrad: fileReader::/sdcard/Tarvik/config.json holds 3221225472 "
                             "bytes, more than the 8388608 of any document; not read"),
              std::string::npos);
}

}  // namespace
