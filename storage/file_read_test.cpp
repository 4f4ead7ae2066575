#include <errno.h>
#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "host/files.h"
#include "storage/file_read.h"
#include "tests/support/device_root_fixture.h"

namespace {

class FileRead : public vdtest::DeviceRootTest {};

TEST_F(FileRead, ReadsTheWholeFileTerminated) {
    std::string content("{\"a\":1}\nsecond line", 19);
    writeFile("/sdcard/Tarvik/config.json", content);
    std::unique_ptr<char[]> text(fileReader("/sdcard/Tarvik/config.json"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get()), content);
}

TEST_F(FileRead, EmptyFileGivesOnlyTheTerminator) {
    writeFile("/sdcard/empty.json", "");
    std::unique_ptr<char[]> text(fileReader("/sdcard/empty.json"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], '\0');
}

TEST_F(FileRead, MissingOrUnopenableFileGivesNull) {
    EXPECT_EQ(fileReader("/sdcard/missing.json"), nullptr);
    writeFile("/sdcard/locked.json", "x");
    host::testing::failCall(host::FileOp::Fopen, "/sdcard/locked.json", EACCES);
    EXPECT_EQ(fileReader("/sdcard/locked.json"), nullptr);
}

TEST_F(FileRead, FileExistsOnlyForReadableFiles) {
    writeFile("/sdcard/Tarvik/config.json", "{}");
    writeFile("/sdcard/Tarvik/locked.txt", "x");
    host::testing::failCall(host::FileOp::Fopen, "/sdcard/Tarvik/locked.txt", EACCES);
    EXPECT_TRUE(isFileExists("/sdcard/Tarvik/config.json"));
    EXPECT_FALSE(isFileExists("/sdcard/Tarvik/locked.txt"));
    EXPECT_FALSE(isFileExists("/sdcard/Tarvik/missing.txt"));
    EXPECT_FALSE(isFileExists("/sdcard/Tarvik"));  // a folder is no file
    EXPECT_FALSE(isFileExists("/sdcard/../../etc/passwd"));
}

}  // namespace
