// The log's ring buffer of two files, written by threads and processes at once.
#include "host/log_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/device_root.h"
#include "host/log.h"
#include "tests/support/device_root_fixture.h"

namespace {

class LogFile : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        host::testing::setLogMirrorToStderr(false);
    }
    // Starts the log afresh with `size` as its rotation size.
    void restart(const std::string& size) {
        setProperty(host::kLogSizeProperty, size);
        ::unlink(hostPath(host::kLogFile).c_str());
        ::unlink(hostPath(host::kPreviousLogFile).c_str());
        host::testing::setDeviceRoot(root_);  // opens the log again
    }
    // The message texts of both files, oldest first.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(host::kPreviousLogFile) + readFile(host::kLogFile));
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(": ");
            out.push_back(at == std::string::npos ? "(no text) " + line : line.substr(at + 2));
        }
        return out;
    }
    size_t sizeOf(const char* file) const { return readFile(file).size(); }
};

TEST_F(LogFile, SizesFromTheProperty) {
    const struct {
        const char* value;
        size_t size;
    } cases[] = {
            {"", host::kDefaultLogSize},
            {"65536", 65536},
            {"64K", 65536},
            {"64k", 65536},
            {"8M", 8u * 1024 * 1024},
            {"256M", 256u * 1024 * 1024},
            {"257M", host::kDefaultLogSize},
            {"65535", host::kDefaultLogSize},
            {"1G", host::kDefaultLogSize},
            {"4 M", host::kDefaultLogSize},
            {"-64K", host::kDefaultLogSize},
            {"99999999999999999999", host::kDefaultLogSize},
            {"M", host::kDefaultLogSize},
            {"64KB", host::kDefaultLogSize},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::parseLogSize(c.value), c.size) << "\"" << c.value << "\"";
    EXPECT_EQ(host::parseLogSize(nullptr), host::kDefaultLogSize);
}

TEST_F(LogFile, AFullFileBecomesThePreviousOneAndTheOldestGoes) {
    restart("64K");
    const std::string payload(100, 'x');
    // Three files' worth: the first is dropped, the second is the previous
    // file, the third the current one.
    int written = 0;
    for (; written < 1800; ++written)
        __android_log_print(ANDROID_LOG_INFO, "vestrad", "%05d %s", written, payload.c_str());
    size_t previous = sizeOf(host::kPreviousLogFile);
    size_t current = sizeOf(host::kLogFile);
    EXPECT_GE(previous, 64u * 1024);
    EXPECT_LT(previous, 64u * 1024 + 200);
    EXPECT_LT(current, 64u * 1024);
    std::vector<std::string> kept = texts();
    ASSERT_FALSE(kept.empty());
    // What is kept is the newest lines, whole and in order.
    for (size_t i = 0; i < kept.size(); ++i) {
        int expected = written - static_cast<int>(kept.size()) + static_cast<int>(i);
        char text[16];
        snprintf(text, sizeof(text), "%05d ", expected);
        ASSERT_EQ(kept[i], text + payload) << i;
    }
    EXPECT_LT(kept.size(), 1800u);
}

TEST_F(LogFile, ADeletedFileIsStartedAgain) {
    restart("64K");
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "before");
    ASSERT_EQ(::unlink(hostPath(host::kLogFile).c_str()), 0);
    // The writer notices before it writes: no line goes into the deleted file.
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "first after");
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "after");
    EXPECT_EQ(texts(), (std::vector<std::string>{"first after", "after"}));
}

// Other processes rotated the log twice while this one was quiet: the file
// its descriptor still writes to is gone, and its next line must go to the
// current file rather than into the deleted one.
TEST_F(LogFile, AWriterQuietThroughTwoRotationsWritesIntoTheCurrentFile) {
    restart("64K");
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "first");
    for (const char* text : {"second", "third"}) {
        ASSERT_EQ(::rename(hostPath(host::kLogFile).c_str(),
                           hostPath(host::kPreviousLogFile).c_str()),
                  0);
        writeFile(host::kLogFile,
                  std::string("12-20 10:00:00.000   100   101 I other: ") + text + "\n");
    }
    __android_log_print(ANDROID_LOG_INFO, "vestrad", "after a quiet while");
    EXPECT_EQ(texts(), (std::vector<std::string>{"second", "third", "after a quiet while"}));
}

// Four threads and four forked children fill the file past its size at the
// same moment, again and again: exactly one of them rotates each time, so no
// line is lost, none is written twice, and none is cut.
TEST_F(LogFile, WritersRacingToRotateRotateOnceAndLoseNothing) {
    const int kRounds = 12;
    const int kWriters = 8;
    const int kLines = 115;  // about 1.6 files of 64 KiB in all
    const std::string payload(70, 'p');
    for (int round = 0; round < kRounds; ++round) {
        restart("64K");
        __android_log_print(ANDROID_LOG_INFO, "vestrad", "round %d", round);
        auto writer = [&](int id) {
            for (int i = 0; i < kLines; ++i)
                __android_log_print(ANDROID_LOG_INFO, "vestrad", "%d/%03d %s", id, i,
                                    payload.c_str());
        };
        std::vector<pid_t> children;
        for (int id = 0; id < kWriters / 2; ++id) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                writer(id);
                _exit(0);
            }
            children.push_back(child);
        }
        std::vector<std::thread> threads;
        for (int id = kWriters / 2; id < kWriters; ++id)
            threads.emplace_back(writer, id);
        for (auto& thread : threads)
            thread.join();
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        std::map<std::string, int> seen;
        for (const std::string& text : texts())
            ++seen[text];
        ASSERT_EQ(seen.size(), 1u + kWriters * kLines) << "round " << round;
        for (const auto& entry : seen)
            ASSERT_EQ(entry.second, 1) << entry.first;
        for (int id = 0; id < kWriters; ++id) {
            char text[16];
            snprintf(text, sizeof(text), "%d/%03d ", id, kLines - 1);
            ASSERT_EQ(seen.count(text + payload), 1u) << text;
        }
        // Rotated once, when full.
        EXPECT_GE(sizeOf(host::kPreviousLogFile), 64u * 1024) << "round " << round;
        EXPECT_LT(sizeOf(host::kLogFile), 64u * 1024) << "round " << round;
    }
}

}  // namespace
