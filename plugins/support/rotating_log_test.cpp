// Rotating log files with sizes small enough to count bytes.
#include "plugins/support/rotating_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

using vdplugin::RotatingLog;

// Both helpers speak in line numbers, so a test can state what the files hold as a range, whatever
// way it is spread over them.
class RotatingLogTest : public vdtest::DeviceRootTest {
  protected:
    // Lines "line 000\n" ... of 9 bytes each.
    static std::string lines(int from, int to) {
        std::string text;
        for (int i = from; i < to; ++i) {
            std::string number = std::to_string(i);
            text += "line " + std::string(3 - number.size(), '0') + number + "\n";
        }
        return text;
    }
    // The files from the oldest to the current one, joined.
    std::string all(const RotatingLog& log, int count) {
        std::string text;
        // A higher index is an older file, so counting down to 0 gives the lines in the order they
        // were written.
        for (int index = count - 1; index >= 0; --index)
            text += readFile("/" + log.path(index));
        return text;
    }
};

TEST_F(RotatingLogTest, KeepsWholeLinesWithinTheSizeAndTheNewestFiles) {
    // 4 lines fit in 40 bytes; 3 files hold the last 12 lines.
    struct Case {
        int count;
        // Sizes of successive append calls; the last one repeats until the input is used up.
        std::vector<size_t> pieces;  // how the bytes arrive
    };
    // The input is 900 bytes, so {900} is one call. With {1, 8, 9, 17, 400} the first line comes
    // in two parts and the fourth call ends at byte 35, one short of the end of the fourth line,
    // so that line has to wait for the next call.
    const Case cases[] = {{3, {900}}, {3, {1, 8, 9, 17, 400}}, {1, {900}}, {2, {40, 5, 900}}};
    for (const Case& c : cases) {
        makeDirs("/case");
        // Each case starts without the folder, so the files of the case before cannot count and
        // the log has to make the folder itself.
        vdtest::removeTree(hostPath("/case"));
        std::string input = lines(0, 100);
        {
            RotatingLog log("case/", "main.log", 40, c.count);
            size_t at = 0;
            for (size_t i = 0; at < input.size(); ++i) {
                // The index stops at the last piece, and the size is cut to what is left: after
                // 835 bytes a piece of 400 becomes 65.
                size_t size =
                        std::min(c.pieces[std::min(i, c.pieces.size() - 1)], input.size() - at);
                ASSERT_TRUE(log.append(input.data() + at, size));
                at += size;
            }
            for (int index = 0; index < c.count; ++index) {
                std::string file = readFile("/" + log.path(index));
                EXPECT_LE(file.size(), 40u) << index;
                // Every line has 9 bytes, so a remainder would mean that a line was cut.
                EXPECT_EQ(file.size() % 9, 0u) << index;
            }
            EXPECT_FALSE(exists("/" + log.path(c.count)));
            std::string kept = all(log, c.count);
            EXPECT_EQ(kept, lines(100 - 4 * c.count, 100)) << "count " << c.count;
        }
    }
}

// With a limit of 10, the 26 bytes of the long line do not fit behind "a", so the log rotates
// first. The long file is then already over the limit, so "c" causes a second rotation, which
// leaves "a" in .2.
TEST_F(RotatingLogTest, ALineLongerThanAFileGetsAFileOfItsOwnAndIsNeverSplit) {
    RotatingLog log("", "main.log", 10, 5);
    ASSERT_TRUE(log.append("a\n", 2));
    std::string longLine = std::string(25, 'b') + "\n";
    ASSERT_TRUE(log.append(longLine.data(), longLine.size()));
    ASSERT_TRUE(log.append("c\n", 2));
    EXPECT_EQ(readFile("/main.log.2"), "a\n");
    EXPECT_EQ(readFile("/main.log.1"), longLine);
    EXPECT_EQ(readFile("/main.log"), "c\n");
}

TEST_F(RotatingLogTest, ContinuesTheCurrentFileAndDropsFilesBeyondTheCount) {
    writeFile("/logs/main.log", "old 1\n");
    writeFile("/logs/main.log.1", "old 0\n");
    writeFile("/logs/main.log.2", "left by a larger count\n");
    writeFile("/logs/main.log.3", "left by a larger count\n");
    RotatingLog log("logs/", "main.log", 100, 2);
    ASSERT_TRUE(log.append("new\n", 4));
    EXPECT_EQ(readFile("/logs/main.log"), "old 1\nnew\n");
    EXPECT_EQ(readFile("/logs/main.log.1"), "old 0\n");
    EXPECT_FALSE(exists("/logs/main.log.2"));
    EXPECT_FALSE(exists("/logs/main.log.3"));
}

TEST_F(RotatingLogTest, AnUnfinishedLineWaitsAndIsDroppedWhenItsSourceEnds) {
    RotatingLog log("a/b/", "main.log", 100, 2);
    // Only the 4 bytes up to the line feed reach the file; "tw" is held until "o" and its line
    // feed arrive in the next call.
    ASSERT_TRUE(log.append("one\ntw", 6));
    EXPECT_EQ(readFile("/a/b/main.log"), "one\n");
    ASSERT_TRUE(log.append("o\nthr", 5));
    EXPECT_EQ(readFile("/a/b/main.log"), "one\ntwo\n");
    // Without this the held "thr" would be joined to the next bytes and give the line "thrfour".
    log.dropPartial();
    ASSERT_TRUE(log.append("four\n", 5));
    EXPECT_EQ(readFile("/a/b/main.log"), "one\ntwo\nfour\n");
    ASSERT_TRUE(log.writeLine("own line"));
    EXPECT_EQ(readFile("/a/b/main.log"), "one\ntwo\nfour\nown line\n");
}

// What can happen to the file under a running log, and the new file each
// time: checkFile starts it at once, before any line comes.
TEST_F(RotatingLogTest, AFileDeletedMovedOrReplacedIsStartedAgainInTheFolder) {
    struct Case {
        const char* what;
        // Runs while the log has its file open, so the open file and the path no longer belong
        // together afterwards.
        std::function<void()> change;
    };
    const Case cases[] = {
            {"deleted", [this] { ::unlink(hostPath("/d/logs/main.log").c_str()); }},
            {"moved",
             [this] {
                 ::rename(hostPath("/d/logs/main.log").c_str(),
                          hostPath("/d/logs/moved.log").c_str());
             }},
            {"replaced",
             [this] {
                 // Here the path still names a file after the change, but another one than the log
                 // has open, so testing that the path exists would not be enough.
                 writeFile("/d/logs/new.log", "other\n");
                 ::rename(hostPath("/d/logs/new.log").c_str(),
                          hostPath("/d/logs/main.log").c_str());
             }},
            {"folder removed", [this] { vdtest::removeTree(hostPath("/d")); }},
            {"folder moved",
             [this] { ::rename(hostPath("/d/logs").c_str(), hostPath("/d/old").c_str()); }},
    };
    for (const Case& c : cases) {
        vdtest::removeTree(hostPath("/d"));
        RotatingLog log("d/logs/", "main.log", 1000, 2);
        ASSERT_TRUE(log.append("before\n", 7));
        // An untouched file must not be started again.
        EXPECT_FALSE(log.checkFile()) << c.what;
        c.change();
        EXPECT_TRUE(log.checkFile()) << c.what;
        EXPECT_TRUE(exists("/d/logs/main.log")) << c.what;
        ASSERT_TRUE(log.append("after\n", 6));
        std::string now = readFile("/d/logs/main.log");
        // Only the end is compared, so the test leaves open whether the text of a file put in
        // place by someone else is kept.
        EXPECT_EQ(now.substr(now.size() - 6), "after\n") << c.what;
        // The line written before the change went to the old file and must not turn up in the new
        // one.
        EXPECT_EQ(now.find("before"), std::string::npos) << c.what;
        // The new file is now the one the log knows, so a second check finds nothing to do.
        EXPECT_FALSE(log.checkFile()) << c.what;
    }
}

TEST_F(RotatingLogTest, PlantedLinksAreNeverFollowed) {
    makeDirs("/outside");
    writeFile("/outside/target", "untouched\n");
    // A link at the file's name goes, and the file is made in its place.
    makeDirs("/logs");
    ASSERT_EQ(::symlink(hostPath("/outside/target").c_str(), hostPath("/logs/main.log").c_str()),
              0);
    {
        // The log is gone at the end of this block, before the files are looked at.
        RotatingLog log("logs/", "main.log", 100, 2);
        ASSERT_TRUE(log.append("mine\n", 5));
    }
    EXPECT_EQ(readFile("/outside/target"), "untouched\n");
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report the regular file behind
    // it.
    ASSERT_EQ(::lstat(hostPath("/logs/main.log").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile("/logs/main.log"), "mine\n");

    // A link in place of a folder stops the log.
    ASSERT_EQ(::symlink(hostPath("/outside").c_str(), hostPath("/linked").c_str()), 0);
    RotatingLog linked("linked/", "main.log", 100, 2);
    // The append has to fail, and the next check shows that no file was made through the link
    // either.
    EXPECT_FALSE(linked.append("never\n", 6));
    EXPECT_FALSE(exists("/outside/main.log"));
}

TEST_F(RotatingLogTest, LastLinesComeFromTheCurrentFileThenThePreviousOne) {
    RotatingLog log("logs/", "main.log", 18, 3);
    EXPECT_TRUE(log.lastLines(4).empty());
    ASSERT_TRUE(log.append(lines(0, 5).data(), 45));  // files of 2 lines: 000 001 | 002 003 | 004
    EXPECT_EQ(log.lastLines(1), std::vector<std::string>{"line 004"});
    EXPECT_EQ(log.lastLines(2), (std::vector<std::string>{"line 003", "line 004"}));
    // Nine lines are asked for but three come back: 000 and 001 are in .2, which is not read.
    EXPECT_EQ(log.lastLines(9), (std::vector<std::string>{"line 002", "line 003", "line 004"}));
    // An unfinished line at the end is no line.
    FILE* f = fopen(hostPath("/logs/main.log").c_str(), "a");
    // Written past the log through a handle of its own; fclose flushes it, so the text is in the
    // file when lastLines reads it.
    fputs("cut", f);
    fclose(f);
    EXPECT_EQ(log.lastLines(1), std::vector<std::string>{"line 004"});
}

}  // namespace
