/*
 * Drives readWriteZqState on a state file below the test root and checks its result, the file
 * content and the log. The tests first bring the file or its folder into some condition: missing,
 * blocked, filled with a given text, or replaced by a link or FIFO. They then read or write
 * through the one function. Injected open and write errors cover failures that the file system
 * would not produce by itself.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "daemon/running_state_file.h"
#include "host/files.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"

namespace {

constexpr char kStateFile[] = "/enterprise/tarvik/isZqRunning.txt";

class RunningStateFileTest : public vdtest::ModuleTableTest {};

TEST_F(RunningStateFileTest, WritingReplacesTheFileWithOneLine) {
    // Removes the folder too, so the first write has to create it before it can open the file.
    vdtest::removeTree(hostPath("/enterprise"));
    EXPECT_EQ(readWriteZqState(true, true), 0);
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");
    // Shorter or longer, the second line must take the place of the first: an append would leave
    // two lines here.
    EXPECT_EQ(readWriteZqState(true, false), 0);
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:false\n");
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"D vestrad: readWriteZqState::isReadorWrite : 1, isZqRunning = 1",
                        "D vestrad: readWriteZqState::isReadorWrite : 1, isZqRunning = 0"}));
}

TEST_F(RunningStateFileTest, OnlyARecordOfRunningReadsAsZero) {
    struct Case {
        const char* content;
        int expected;
    };
    // Six of the thirteen rows expect 0. Reading goes on past lines that do not record running, so
    // in the last row "false" on the first line does not hide "true" on the second. With
    // "isTarvikRunning:true:x" the value becomes "true:x", which is not equal to "true".
    const std::vector<Case> cases = {
            {"isTarvikRunning:true\n", 0},
            {"isTarvikRunning:true", 0},
            {"isTarvikRunning : true\n", 0},
            {"\t isTarvikRunning:\ttrue  \n", 0},
            {"other line\nkey:value\nisTarvikRunning:true\n", 0},
            {"isTarvikRunning:false\n", -1},
            {"", -1},
            {"isTarvikRunning true\n", -1},    // no colon
            {"IsTarvikRunning:true\n", -1},    // letter case of the key
            {"isTarvikRunning:True\n", -1},    // letter case of the value
            {"isTarvikRunning:true\r\n", -1},  // a carriage return is not trimmed
            {"isTarvikRunning:true:x\n", -1},  // split at the first colon only
            {"isTarvikRunning:false\nisTarvikRunning:true\n", 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.content);
        writeFile(kStateFile, test.content);
        EXPECT_EQ(readWriteZqState(false, false), test.expected);
    }
    // The log gathers over the whole loop, one such line for each row that expects 0.
    EXPECT_EQ(vdtest::occurrences(logText(),
                                  "I vestrad: start tarvik as enterprise partition value is true"),
              6u);
}

TEST_F(RunningStateFileTest, AMissingFileReadsAsMinusOne) {
    vdtest::removeTree(hostPath("/enterprise"));
    EXPECT_EQ(readWriteZqState(false, false), -1);
    EXPECT_NE(logText().find("E vestrad: Failed to open file for reading: "
                             "/enterprise/tarvik/isZqRunning.txt\n"),
              std::string::npos);
    // The folder is made even for a read.
    EXPECT_TRUE(exists("/enterprise/tarvik"));
    // Only the folder is created by a read; the file itself appears with the first write.
    EXPECT_FALSE(exists(kStateFile));
}

TEST_F(RunningStateFileTest, AFolderThatCannotBeMadeFailsBothWays) {
    // A regular file takes the name of the folder, so both calls fail at the directory check,
    // before the state file is opened.
    writeFile("/enterprise/tarvik", "a file where the folder belongs");
    EXPECT_EQ(readWriteZqState(true, true), -1);
    EXPECT_EQ(readWriteZqState(false, false), -1);
    EXPECT_EQ(vdtest::occurrences(logText(),
                                  "E vestrad: Failed to create or access directory: "
                                  "/enterprise/tarvik/isZqRunning.txt\n"),
              2u);
    EXPECT_EQ(readFile("/enterprise/tarvik"), "a file where the folder belongs");
}

TEST_F(RunningStateFileTest, AFileThatCannotBeOpenedForWritingIsAFailure) {
    // EROFS is not one of the errors that add a refusal line, so the general message is the one to
    // look for.
    host::testing::failCall(host::FileOp::Open, kStateFile, EROFS);
    EXPECT_EQ(readWriteZqState(true, true), -1);
    EXPECT_NE(logText().find("E vestrad: Failed to open file for writing: "
                             "/enterprise/tarvik/isZqRunning.txt \n"),
              std::string::npos);
}

TEST_F(RunningStateFileTest, AFailedWriteKeepsTheRecordedState) {
    writeFile(kStateFile, "isTarvikRunning:true\n");
    // The write fails before the commit, so the new content never takes the place of the old.
    host::testing::failCall(host::FileOp::Write, kStateFile, ENOSPC);
    EXPECT_EQ(readWriteZqState(true, false), -1);
    EXPECT_NE(logText().find("E vestrad: Failed to write file: /enterprise/tarvik/isZqRunning.txt"),
              std::string::npos);
    EXPECT_EQ(readFile(kStateFile), "isTarvikRunning:true\n");
}

TEST_F(RunningStateFileTest, APlantedLinkOrFifoIsNeitherFollowedNorWaitedFor) {
    struct Case {
        const char* what;
        const char* reason;
    } cases[] = {{"link", "Refusing to follow a symbolic link"}, {"fifo", "Not a regular file"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the preceding round left: with the link still there, mkfifo would fail
        // because the name exists.
        vdtest::removeTree(hostPath("/enterprise/tarvik"));
        makeDirs("/enterprise/tarvik");
        if (std::string(c.what) == "link") {
            // The target records running, so a read that followed the link would return 0 instead
            // of -1, and a write through it would turn "true" into "false".
            writeFile("/outside.txt", "isTarvikRunning:true\n");
            ASSERT_EQ(::symlink(hostPath("/outside.txt").c_str(), hostPath(kStateFile).c_str()), 0);
        } else {
            // An ordinary open of a FIFO for reading blocks until a writer comes, so a reader that
            // waited would hang the test here.
            ASSERT_EQ(::mkfifo(hostPath(kStateFile).c_str(), 0666), 0);
        }
        EXPECT_EQ(readWriteZqState(false, false), -1);
        EXPECT_EQ(readWriteZqState(true, false), -1);
        // One refusal comes from the read and one from the write. The two rounds have different
        // reasons, so the count holds although the log is not emptied between them.
        EXPECT_EQ(
                vdtest::occurrences(logText(), std::string("E vestrad: readWriteZqState::refusing "
                                                           "/enterprise/tarvik/isZqRunning.txt: ") +
                                                       c.reason),
                2u);
    }
    EXPECT_EQ(readFile("/outside.txt"), "isTarvikRunning:true\n");
}

TEST_F(RunningStateFileTest, AHugeLineIsSkippedWithoutHoldingIt) {
    // The reader's buffer takes 4095 characters at a time, so the first line of 100021 arrives in
    // 25 pieces. The last piece, 1741 long, ends the line but does not begin it and is skipped.
    // The second line then starts whole and counts without a line feed because the file ends
    // there.
    writeFile(kStateFile, std::string(100000, 'x') + "isTarvikRunning:true\nisTarvikRunning:true");
    EXPECT_EQ(readWriteZqState(false, false), 0);
    // Here the record stands only at the tail of the long line, so no line counts.
    writeFile(kStateFile, std::string(100000, 'x') + "isTarvikRunning:true\n");
    EXPECT_EQ(readWriteZqState(false, false), -1);
}

}  // namespace
