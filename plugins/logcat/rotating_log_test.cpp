// Rotating log files with sizes small enough to count bytes.
#include "plugins/logcat/rotating_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

using vdlogcat::RotatingLog;

// The logs are given relative folders, while the helpers read the same paths behind a "/"; both
// have to meet under the fixture's root.
class RotatingLogTest : public vdtest::DeviceRootTest {
  protected:
    // Lines "line 000\n" ... of 9 bytes each.
    static std::string lines(int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) {
            std::string number = std::to_string(i);
            // Numbers have to stay below 1000, as the padding length is unsigned and would wrap
            // for a fourth digit.
            text += "line " + std::string(3 - number.size(), '0') + number + "\n";
        }
        return text;
    }
    // The files from the oldest to the current one, joined.
    std::string all(const RotatingLog& log, int count) {
        // The highest index is the oldest file, so counting down gives the bytes back in the order
        // they were written.
        std::string text;
        for (int index = count - 1; index >= 0; --index)
            text += readFile("/" + log.path(index));
        return text;
    }
};

TEST_F(RotatingLogTest, KeepsWholeLinesWithinTheSizeAndTheNewestFiles) {
    // 4 lines fit in 40 bytes; 3 files hold the last 12 lines.
    struct Case {
        int count;
        std::vector<size_t> pieces;  // how the bytes arrive
    };
    // Pieces of 1 and 8 bytes split one line over two calls, 17 ends inside a line, and 900
    // delivers everything at once.
    const Case cases[] = {{3, {900}}, {3, {1, 8, 9, 17, 400}}, {1, {900}}, {2, {40, 5, 900}}};
    for (const Case& c : cases) {
        makeDirs("/case");
        // Each case starts without the folder, so nothing is left over from the case before and
        // append has to create it.
        vdtest::removeTree(hostPath("/case"));
        std::string input = lines(0, 100);
        {
            RotatingLog log("case/", "main.log", 40, c.count);
            size_t at = 0;
            for (size_t i = 0; at < input.size(); ++i) {
                // The last piece size repeats until the input is used up: 1, 8, 9, 17 and 400 make
                // 435 bytes, then come 400 and the remaining 65.
                size_t size =
                        std::min(c.pieces[std::min(i, c.pieces.size() - 1)], input.size() - at);
                ASSERT_TRUE(log.append(input.data() + at, size));
                at += size;
            }
            for (int index = 0; index < c.count; ++index) {
                std::string file = readFile("/" + log.path(index));
                EXPECT_LE(file.size(), 40u) << index;
                // A remainder would mean that a line was cut at a file boundary.
                EXPECT_EQ(file.size() % 9, 0u) << index;
            }
            EXPECT_FALSE(exists("/" + log.path(c.count)));
            std::string kept = all(log, c.count);
            EXPECT_EQ(kept, lines(100 - 4 * c.count, 100)) << "count " << c.count;
        }
    }
}

// The line has 26 bytes with its line feed: two files take 10 each and the third the last 6. "b\n"
// still fits there, giving 8 of 10 bytes.
TEST_F(RotatingLogTest, ALineLongerThanAFileIsCutIntoWholeFiles) {
    RotatingLog log("", "main.log", 10, 5);
    std::string longLine = std::string(25, 'a') + "\n";
    ASSERT_TRUE(log.append(longLine.data(), longLine.size()));
    ASSERT_TRUE(log.append("b\n", 2));
    EXPECT_EQ(all(log, 5), longLine + "b\n");
    EXPECT_EQ(readFile("/main.log.2"), "aaaaaaaaaa");
    EXPECT_EQ(readFile("/main.log.1"), "aaaaaaaaaa");
    EXPECT_EQ(readFile("/main.log"), "aaaaa\nb\n");
}

TEST_F(RotatingLogTest, ContinuesTheCurrentFileAndDropsFilesBeyondTheCount) {
    writeFile("/logs/main.log", "old 1\n");
    writeFile("/logs/main.log.1", "old 0\n");
    writeFile("/logs/main.log.2", "left by a larger count\n");
    writeFile("/logs/main.log.3", "left by a larger count\n");
    RotatingLog log("logs/", "main.log", 100, 2);
    // The surplus files go when this first append opens the log, not in the constructor. The 6 old
    // bytes and 4 new ones stay below 100, so nothing rotates.
    ASSERT_TRUE(log.append("new\n", 4));
    EXPECT_EQ(readFile("/logs/main.log"), "old 1\nnew\n");
    EXPECT_EQ(readFile("/logs/main.log.1"), "old 0\n");
    EXPECT_FALSE(exists("/logs/main.log.2"));
    EXPECT_FALSE(exists("/logs/main.log.3"));
}

TEST_F(RotatingLogTest, DeletedLogsAreMadeAgainAndATailIsWrittenAtTheEnd) {
    RotatingLog log("a/b/", "main.log", 100, 2);
    ASSERT_TRUE(log.append("one\n", 4));
    vdtest::removeTree(hostPath("/a"));
    ASSERT_FALSE(exists("/a"));
    // The log still has the deleted file open here and must notice that its path is gone. Of the
    // 16 bytes, 4 form a complete line and 12 wait for finish.
    ASSERT_TRUE(log.append("two\nunterminated", 16));
    EXPECT_EQ(readFile("/a/b/main.log"), "two\n");
    ASSERT_TRUE(log.finish());
    EXPECT_EQ(readFile("/a/b/main.log"), "two\nunterminated");
}

}  // namespace
