/*
 * Checks what the log calls leave in the device log: line form, splitting at line feeds, long
 * messages, a missing folder, and writers in several threads and processes. The tests write
 * through the log calls and read the result back with lines(). Most then match a line against one
 * pattern whose groups give pid, tid, priority, tag and text.
 */
#include "host/log.h"

#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/device_root.h"
#include "tests/support/device_root_fixture.h"

namespace {

class Log : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        host::testing::setLogMirrorToStderr(false);
    }
    // Reads the whole log anew on each call. An empty text still has its prefix, so it counts as a
    // line here.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(logText());
        std::string line;
        while (std::getline(in, line))
            out.push_back(line);
        return out;
    }
};

// "MM-DD HH:MM:SS.mmm" + pid + tid (5 columns each) + priority + tag + ": " + text.
const std::regex kLine(
        R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d +(\d+) +(\d+) ([VDIWEF]) ([^:]*): (.*)$)");

TEST_F(Log, ThreadtimeLinesWithPriorityLetters) {
    for (int prio = ANDROID_LOG_VERBOSE; prio <= ANDROID_LOG_FATAL; ++prio) {
        __android_log_print(prio, "vestrad", "message %d", prio);
    }
    auto all = lines();
    ASSERT_EQ(all.size(), 6u);
    const char letters[] = "VDIWEF";
    for (size_t i = 0; i < all.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[i], m, kLine)) << all[i];
        EXPECT_EQ(std::stoi(m[1]), getpid());
        EXPECT_EQ(m[3].str(), std::string(1, letters[i]));
        EXPECT_EQ(m[4].str(), "vestrad");
        // Priorities start at 2 for verbose, so the line at index 0 is V with "message 2" and the
        // last, at index 5, is F with "message 7".
        EXPECT_EQ(m[5].str(), "message " + std::to_string(i + 2));
    }
    // Columns: the pid field is right-aligned in five characters after the time.
    char expected[32];
    // Seven characters from index 18, right behind the time: pid 42 gives four spaces, "42" and
    // one space.
    snprintf(expected, sizeof(expected), " %5d ", getpid());
    EXPECT_EQ(all[0].substr(18, 7), std::string(expected));
}

TEST_F(Log, LineFeedsSplitIntoLinesAndOneTrailingFeedIsDropped) {
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "one\n");
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "two\nthree\n\nfour");
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "%s", "");
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "five\n\n");
    std::vector<std::string> texts;
    std::string prefix;
    for (const auto& line : lines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
        texts.push_back(m[5]);
    }
    // The first message loses its only feed. The second gives four lines, one of them empty; the
    // empty message still gives one line; "five" keeps one of its two feeds as an empty line.
    std::vector<std::string> expected = {"one", "two", "three", "", "four", "", "five", ""};
    EXPECT_EQ(texts, expected);
    // The lines of one message share their prefix.
    auto all = lines();
    // Indexes 1 and 4 are "two" and "four", the first and last lines of the second message.
    EXPECT_EQ(all[1].substr(0, all[1].find(": ")), all[4].substr(0, all[4].find(": ")));
}

TEST_F(Log, LongMessagesAreNeverCut) {
    std::string big(10000, 'x');
    __android_log_print(ANDROID_LOG_ERROR, "vestrad", "%s", big.c_str());
    std::string exact(4096, 'y');
    __android_log_write(ANDROID_LOG_ERROR, "vestrad", exact.c_str());
    auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].substr(all[0].size() - big.size()), big);
    EXPECT_EQ(all[1].substr(all[1].find(": ") + 2), exact);
}

TEST_F(Log, TheLogFolderIsCreatedWhenMissing) {
    vdtest::removeTree(hostPath("/dev"));
    host::testing::setDeviceRoot(root_);  // renews the cached descriptor
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "back");
    ASSERT_EQ(lines().size(), 1u);
}

// Threads and a forked child write at once: every line stays whole.
TEST_F(Log, ConcurrentWritersNeverInterleave) {
    const int kPerWriter = 400;
    const std::string payload(300, 'p');
    auto writer = [&](int id) {
        for (int i = 0; i < kPerWriter; ++i) {
            __android_log_print(ANDROID_LOG_INFO, "vestrad", "w%d-%d %s end", id, i,
                                payload.c_str());
        }
    };
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "start");  // open before forking
    std::vector<std::thread> threads;
    for (int id = 0; id < 4; ++id)
        threads.emplace_back(writer, id);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the rest of the test program nor flushes
    // output buffers copied from the parent.
    if (child == 0) {
        writer(9);
        _exit(0);
    }
    for (auto& t : threads)
        t.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    auto all = lines();
    // The "start" line, then 400 lines from each of four threads and the child: 2001 in all.
    ASSERT_EQ(all.size(), 1u + 5u * kPerWriter);
    const std::regex body("w(\\d)-(\\d+) p{300} end");
    std::set<std::string> seen;
    bool childLines = false;
    for (size_t i = 1; i < all.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[i], m, kLine)) << all[i];
        std::string text = m[5];
        ASSERT_TRUE(std::regex_match(text, body)) << text;
        // The key is the part before the first space, such as "w2-17". As each key is written
        // once, a full set at the end means no line was lost or doubled.
        seen.insert(text.substr(0, text.find(' ')));
        if (text[1] == '9') {
            childLines = true;
            // Fails if the child goes on using a pid remembered from before the fork.
            EXPECT_EQ(std::stoi(m[1]), child);
        }
    }
    EXPECT_TRUE(childLines);
    EXPECT_EQ(seen.size(), 5u * kPerWriter);
}

}  // namespace
