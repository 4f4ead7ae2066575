// The logcat module as the daemon sees it: the built library loaded with
// dlopen from a temporary device root's "/system/lib64/", driven through
// the Module interface, capturing the device log with the host's logcat tool.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Module"
#include "host/log.h"
#include "tests/support/child_processes.h"
#include "tests/support/log_order.h"
#include "tests/support/plugin_fixture.h"
#include "tests/support/process_runner.h"

namespace {

// The default "Log Path" with the capture's file name; a test that sets another folder spells out
// its own path.
constexpr char kFile[] = "/sdcard/Tarvik/logcat_main.log";

class LogcatModuleTest : public vdtest::PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        installTool("logcat");
        load("logcat");
    }

    // The text goes through "%s", so a percent sign in it is not taken for a format.
    void logLine(const char* tag, const std::string& text) {
        __android_log_print(ANDROID_LOG_INFO, tag, "%s", text.c_str());
    }

    // Polls, because the capture writes from its own thread; false means the text did not appear
    // in time.
    bool fileHas(const std::string& devicePath, const std::string& text) {
        return eventually([&] { return readFile(devicePath).find(text) != std::string::npos; });
    }

    std::vector<pid_t> tools() { return vdtest::childrenNamed(getpid(), "logcat"); }

    // Waits for exactly one logcat child and gives -1 otherwise. Callers that signal the result
    // must check it first: kill() with -1 would reach every process the test may signal.
    pid_t runningTool() {
        std::vector<pid_t> found;
        eventually([&] {
            found = tools();
            return found.size() == 1;
        });
        return found.size() == 1 ? found[0] : -1;
    }

    // How often `text` occurs in the capture's files (the current one and .1).
    int stored(const std::string& text) {
        return static_cast<int>(
                vdtest::occurrences(readFile(std::string(kFile) + ".1") + readFile(kFile), text));
    }
};

TEST_F(LogcatModuleTest, DeclaresTheSettingsTheDaemonKnowsWithTheirDefaults) {
    EXPECT_STREQ(module_->getName(), "LogcatModule");
    // Compares only the leading "13.0.", so the later parts of the version can change without
    // touching the test.
    EXPECT_EQ(strncmp(module_->getVersion(), "13.0.", 5), 0) << module_->getVersion();
    EXPECT_EQ(module_->shouldLoad(), 0);
    EXPECT_EQ(declaredSettings(), (std::vector<std::string>{
                                          "Enable Module:boolean=true",
                                          "Main log filter:string=*:V",
                                          "Main log interval (sec):int=30",
                                          "Main log file count:int=2",
                                          "Main log file size (MB):int=5",
                                          "Log Path:string=/sdcard/Tarvik/",
                                  }));
    // The declared defaults have to pass the module's own check.
    EXPECT_TRUE(problems().empty());
    // A capture that was never started has no stream that could have ended.
    EXPECT_EQ(module_->logcatEOFStatus(), 0);
}

TEST_F(LogcatModuleTest, CapturesFilteredLinesUntilStoppedAndContinuesAfterAStart) {
    set("Main log filter", "wanted:I,other:E *:S");
    set("Log Path", "/sdcard/Tarvik/main");
    // The filter lets "other" through from priority E on, and logLine writes at I, so this line
    // has to be dropped.
    logLine("other", "dropped before start");
    module_->start(config_);
    logLine("wanted", "first marker");
    ASSERT_TRUE(fileHas("/sdcard/Tarvik/main/logcat_main.log", "first marker"));
    std::string captured = readFile("/sdcard/Tarvik/main/logcat_main.log");
    // Lines arrive in log order, so an earlier line the filter let through
    // would be there by now.
    EXPECT_EQ(captured.find("dropped before start"), std::string::npos) << captured;
    // Checks the stored form as well as the text: priority, tag and message as the threadtime
    // format prints them.
    EXPECT_NE(captured.find(" I wanted: first marker\n"), std::string::npos) << captured;
    EXPECT_EQ(tools().size(), 1u);

    module_->prestop();
    module_->stop();
    // The tool is ended and reaped: not even a zombie is left.
    EXPECT_TRUE(tools().empty());
    // An end that was asked for is not the end of the stream; otherwise the daemon's monitor would
    // restart a capture that was stopped on purpose.
    EXPECT_EQ(module_->logcatEOFStatus(), 0);
    size_t stoppedSize = readFile("/sdcard/Tarvik/main/logcat_main.log").size();
    logLine("wanted", "while stopped");

    module_->start(config_);
    logLine("wanted", "second marker");
    ASSERT_TRUE(fileHas("/sdcard/Tarvik/main/logcat_main.log", "second marker"));
    // The file is continued, not replaced.
    std::string continued = readFile("/sdcard/Tarvik/main/logcat_main.log");
    EXPECT_GE(continued.size(), stoppedSize);
    // What was captured before the stop must still be the beginning of the file, byte for byte,
    // after the second start.
    EXPECT_EQ(continued.compare(0, captured.size(), captured), 0);
}

TEST_F(LogcatModuleTest, RotatesBySizeAndKeepsTheFileCount) {
    // 12 MiB of numbered lines: more than two files of the smallest size.
    std::string line = "12-20 21:43:40.123  1234  1240 I bulk: ";
    // With the 39 characters of `line`, a number of up to five digits, a space and the newline,
    // each line is 242 to 246 bytes long.
    std::string padding(200, 'x');
    // Written straight into the log's file, which gives each line the same time stamp and a known
    // length; only the number tells the lines apart.
    std::ofstream log(hostPath("/dev/log/main"), std::ios::binary | std::ios::app);
    int lines = 0;
    for (size_t written = 0; written < 12u * 1024 * 1024; ++lines) {
        std::string text = line + std::to_string(lines) + " " + padding + "\n";
        log << text;
        written += text.size();
    }
    // Carries no number and comes last, so finding it in the file shows that the capture has
    // worked through everything before it.
    log << line << "last line\n";
    // Closing flushes the stream, so the whole log is on disk before the tool reads it.
    log.close();
    set("Main log file size (MB)", "5");
    set("Main log file count", "2");
    module_->start(config_);
    ASSERT_TRUE(fileHas(kFile, "bulk: last line\n"));

    std::string older = readFile(std::string(kFile) + ".1");
    std::string current = readFile(kFile);
    // The count of 2 includes the current file, which leaves room for ".1" only.
    EXPECT_FALSE(exists(std::string(kFile) + ".2"));
    const size_t limit = 5u * 1024 * 1024;
    // A file is left when the next line no longer fits. Lines are shorter than 250 bytes, so a
    // full file ends less than 1024 bytes below the limit.
    ASSERT_GT(older.size(), limit - 1024);
    EXPECT_LE(older.size(), limit);
    EXPECT_LE(current.size(), limit);
    // Whole lines in each file, and none lost between the two.
    for (const std::string* file : {&older, &current}) {
        EXPECT_EQ(file->compare(0, line.size(), line), 0);
        EXPECT_EQ(file->back(), '\n');
    }
    // The search starts before the final newline and so finds the one that ends the line before
    // the last; one further is the start of the last line.
    size_t lastOlder = older.rfind('\n', older.size() - 2) + 1;
    // Skipping the fixed prefix leaves the number, and atoi stops at the space behind it. The
    // first number in the current file must follow the last one in the older file.
    EXPECT_EQ(atoi(current.c_str() + line.size()),
              atoi(older.c_str() + lastOlder + line.size()) + 1);
}

// Several writers flood the log through the device's log tool, fast enough
// that the log's ring (1 MiB files) turns over many times and the capture's
// own files (5 MiB, the smallest) more than once: every line is captured
// once, each writer's in its order.
TEST_F(LogcatModuleTest, AFloodIsCapturedWholeAcrossBothRotations) {
    installTool("log");
    setProperty("persist.logd.size", "1M");
    set("Main log file size (MB)", "5");
    set("Main log file count", "20");
    module_->start(config_);
    logLine("flood", "start");
    ASSERT_TRUE(fileHas(kFile, "flood: start\n"));

    constexpr int kWriters = 3;
    constexpr int kLines = 12000;  // 200-byte lines: about 7 MiB in all
    const std::string padding(150, 'p');
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            FILE* tool = popen("exec log -t flood", "w");
            ASSERT_NE(tool, nullptr);
            // Paced at about 3 MiB/s each in all, so the ring turns every
            // few tenths of a second rather than faster than a reader looks.
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kLines; ++i) {
                fprintf(tool, "w%d %05d %s\n", w, i, padding.c_str());
                if (i % 500 == 499) {
                    fflush(tool);
                    std::this_thread::sleep_until(start + std::chrono::milliseconds(i / 5));
                }
            }
            EXPECT_EQ(pclose(tool), 0);
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int w = 0; w < kWriters; ++w) {
        std::string last = "flood: w" + std::to_string(w) + " " + std::to_string(kLines - 1);
        ASSERT_TRUE(eventually([&] { return stored(last) == 1; })) << last;
    }
    module_->prestop();
    module_->stop();

    std::string all;
    int files = 0;
    for (int index = 19; index >= 0; --index) {
        std::string file = std::string(kFile) + (index > 0 ? "." + std::to_string(index) : "");
        if (!exists(file))
            continue;
        all += readFile(file);
        ++files;
    }
    EXPECT_GE(files, 2);
    std::vector<int> next(kWriters, 0);
    size_t at = 0, lines = 0;
    while ((at = all.find("flood: w", at)) != std::string::npos) {
        int w = all[at + 8] - '0';
        int i = atoi(all.c_str() + at + 10);
        ASSERT_TRUE(w >= 0 && w < kWriters) << all.substr(at, 40);
        ASSERT_EQ(i, next[w]) << "writer " << w << " after " << lines << " lines";
        ++next[w];
        ++lines;
        at += 10;
    }
    EXPECT_EQ(next, std::vector<int>(kWriters, kLines));
}

TEST_F(LogcatModuleTest, EofStatusOnceTheToolDiesUntilStartedAgain) {
    module_->start(config_);
    pid_t tool = runningTool();
    // Stops the test here if no tool was found, before the process id is used in kill().
    ASSERT_GT(tool, 0);
    EXPECT_EQ(module_->logcatEOFStatus(), 0);

    ASSERT_EQ(kill(tool, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return module_->logcatEOFStatus() != 0; }));
    // The dead tool is reaped by the capture itself.
    EXPECT_TRUE(eventually([&] { return tools().empty(); }));
    // The status stays set after the tool is reaped, so a monitor that asks late still learns of
    // the end.
    EXPECT_NE(module_->logcatEOFStatus(), 0);

    // What the daemon's monitor does.
    module_->prestop();
    module_->stop();
    module_->start(config_);
    // Needs no waiting: start() clears the flag before the new run begins.
    EXPECT_EQ(module_->logcatEOFStatus(), 0);
    logLine("vestrad", "after the restart");
    EXPECT_TRUE(fileHas(kFile, "after the restart"));
    EXPECT_EQ(module_->logcatEOFStatus(), 0);
}

TEST_F(LogcatModuleTest, AToolThatCannotRunEndsTheStreamAtOnce) {
    // Removed after loading, so the module is in place and only running the tool fails.
    ASSERT_EQ(::unlink(hostPath("/system/bin/logcat").c_str()), 0);
    module_->start(config_);
    // A tool that could not be run must look to the monitor just like one that died.
    EXPECT_TRUE(eventually([&] { return module_->logcatEOFStatus() != 0; }));

    installTool("logcat");
    module_->prestop();
    module_->stop();
    // The same module object recovers; nothing from the failed run may keep it from capturing.
    module_->start(config_);
    logLine("vestrad", "tool is back");
    EXPECT_TRUE(fileHas(kFile, "tool is back"));
    EXPECT_EQ(module_->logcatEOFStatus(), 0);
}

TEST_F(LogcatModuleTest, ConfigValReportsEachUnusableValue) {
    // The flag tells whether the value must be reported. The numbers are tried on both sides of
    // their limits: 5 and 50 MB pass, 4 and 51 do not. An empty filter is usable, an empty number
    // is not.
    expectProblems({
            {"Main log filter", "vestrad:D *:S", false},
            {"Main log filter", "a:V,b:E", false},
            {"Main log filter", "", false},
            {"Main log filter", "vestrad", true},
            {"Main log filter", "vestrad:X", true},
            {"Main log filter", ":E", true},
            {"Main log filter", "-c", true},
            {"Main log filter", "-c:V", true},
            {"Main log file count", "1", false},
            {"Main log file count", "20", false},
            {"Main log file count", "0", true},
            {"Main log file count", "21", true},
            {"Main log file size (MB)", "5", false},
            {"Main log file size (MB)", "50", false},
            {"Main log file size (MB)", "4", true},
            {"Main log file size (MB)", "51", true},
            {"Main log interval (sec)", "1", false},
            {"Main log interval (sec)", "120", false},
            {"Main log interval (sec)", "121", true},
            {"Main log interval (sec)", "-1", true},
            {"Main log interval (sec)", "ten", true},
            {"Main log interval (sec)", "10s", true},
            {"Main log interval (sec)", "", true},
            {"Main log interval (sec)", "99999999999", true},
            {"Log Path", "/storage/1A2B-3C4D/Tarvik/", false},
            {"Log Path", "/sdcard/Tarvik", false},
            {"Log Path", "sdcard/Tarvik/", true},
            {"Log Path", "/sdcard/../../etc/", true},
    });
}

TEST_F(LogcatModuleTest, UnusableValuesAreCapturedWithTheirDefaults) {
    logLine("vestrad", "already in the log");
    // An option for a filter would clear the log; a path climbing out of
    // the device root would write outside it.
    set("Main log filter", "-c");
    set("Log Path", "/sdcard/../../outside/");
    set("Main log file count", "0");
    set("Main log file size (MB)", "0");
    // Start does not refuse unusable values: each is replaced by its default, so the lines appear
    // in the default folder.
    module_->start(config_);
    logLine("vestrad", "captured with defaults");
    ASSERT_TRUE(fileHas(kFile, "captured with defaults"));
    // The older line is still in the device log, which shows that "-c" did not reach the tool as
    // an option.
    EXPECT_NE(logText().find("already in the log"), std::string::npos);
    // The default filter "*:V" lets the older line through, so it is captured too.
    EXPECT_NE(readFile(kFile).find("already in the log"), std::string::npos);
}

TEST_F(LogcatModuleTest, CallsFromSeveralThreadsLeaveOneCaptureOrNone) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 20; ++i) {
                // The offset `t` gives the four threads different calls at the same step. In 20
                // steps each thread makes each of the calls five times.
                switch ((i + t) % 4) {
                    case 0:
                        module_->start(config_);
                        break;
                    case 1:
                        module_->prestop();
                        break;
                    case 2:
                        module_->stop();
                        break;
                    default:
                        module_->logcatEOFStatus();
                        break;
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The order in which the threads finished is open, so a capture may still run; after this stop
    // there must be none.
    module_->stop();
    EXPECT_TRUE(tools().empty());

    module_->start(config_);
    EXPECT_GT(runningTool(), 0);
    logLine("vestrad", "after the storm");
    EXPECT_TRUE(fileHas(kFile, "after the storm"));
    // Two tools would mean that a start had left an earlier capture running beside the new one.
    EXPECT_EQ(tools().size(), 1u);
    EXPECT_EQ(module_->logcatEOFStatus(), 0);
}

// A restart, and a new module in a new daemon on the same files, go on after
// the last stored line: each line is stored once, lines logged while the
// capture was stopped included.
TEST_F(LogcatModuleTest, RestartsResumeWithoutRepeatingOrLosingALine) {
    set("Main log filter", "keep:I *:S");
    // Logged before any capture ran: with nothing stored, the first run takes the log from its
    // beginning.
    logLine("keep", "before the first start");
    module_->start(config_);
    logLine("keep", "during the first run");
    ASSERT_TRUE(fileHas(kFile, "during the first run"));
    // Lines of one millisecond, and one logged twice, at the end.
    for (int i = 0; i < 3; ++i)
        logLine("keep", "burst " + std::to_string(i));
    // Two equal messages that may share a millisecond: a resume that went by time or text alone
    // could drop one as a repeat.
    logLine("keep", "twice");
    logLine("keep", "twice");
    // Waits for both copies before stopping, so that the stored end the next run resumes from
    // includes them.
    ASSERT_TRUE(eventually([&] { return stored("twice") == 2; }));
    module_->prestop();
    module_->stop();
    logLine("keep", "while stopped");

    // This run resumes from the lines the capture object kept in memory, and has to fetch the line
    // logged in between.
    module_->start(config_);
    logLine("keep", "during the second run");
    ASSERT_TRUE(fileHas(kFile, "during the second run"));
    module_->stop();

    // The daemon restarted: a new module object knows only the files.
    module_.reset();
    // The lines kept in memory went with the old object, so the resume point now comes from the
    // end of the files.
    load("logcat");
    set("Main log filter", "keep:I *:S");
    logLine("keep", "while no daemon ran");
    module_->start(config_);
    logLine("keep", "in the new daemon");
    ASSERT_TRUE(fileHas(kFile, "in the new daemon"));
    module_->stop();

    for (const char* text :
         {"before the first start", "during the first run", "burst 0", "burst 2", "while stopped",
          "during the second run", "while no daemon ran", "in the new daemon"}) {
        // The ": " before and the newline behind match the whole message. A count of 0 is a lost
        // line, 2 a repeated one.
        EXPECT_EQ(stored(std::string(": ") + text + "\n"), 1) << text << "\n" << readFile(kFile);
    }
    // One copy would mean a real line was taken for a repeat; three or more, that the resume
    // stored it again.
    EXPECT_EQ(stored(": twice\n"), 2) << readFile(kFile);
}

// The tool's output before the restart is already in the device log, so
// nothing depends on timing: the resumed capture must find where it ended.
TEST_F(LogcatModuleTest, AResumeAfterTheLogWasClearedKeepsTheNewLines) {
    module_->start(config_);
    logLine("vestrad", "first run");
    ASSERT_TRUE(fileHas(kFile, "first run"));
    module_->stop();
    // The stored end is no longer in the log.
    vdtest::ProcessResult cleared = vdtest::runProcess({hostPath("/system/bin/logcat"), "-c"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    // Logged before the start, so it is already waiting when the resumed capture looks for its old
    // end and does not find it.
    logLine("vestrad", "after the clear");
    module_->start(config_);
    ASSERT_TRUE(fileHas(kFile, "after the clear"));
    // A second line shows that the capture goes on normally once it has dealt with the missing
    // end.
    logLine("vestrad", "and later");
    ASSERT_TRUE(fileHas(kFile, "and later"));
    // The files keep the line although the device log no longer has it, and the resume adds no
    // second copy.
    EXPECT_EQ(stored("first run"), 1);
}

TEST_F(LogcatModuleTest, AFileDeletedOrMovedUnderTheCaptureIsStartedAgainWithoutANewLine) {
    set("Main log filter", "vestrad:I *:S");
    module_->start(config_);
    logLine("vestrad", "into the first file");
    ASSERT_TRUE(fileHas(kFile, "into the first file"));

    // Unlinking takes away only the name: a descriptor still open would go on taking lines into a
    // file that can no longer be read by its path.
    ASSERT_EQ(::unlink(hostPath(kFile).c_str()), 0);
    // No line is logged: the capture itself notices the file has gone.
    EXPECT_TRUE(eventually([&] { return exists(kFile); }));
    logLine("vestrad", "into the second file");
    ASSERT_TRUE(fileHas(kFile, "into the second file"));
    // The file is a new one; the lines of the deleted file are not written again.
    EXPECT_EQ(readFile(kFile).find("into the first file"), std::string::npos);

    // This time the folder goes too, so the capture has to create it again before it can open the
    // file.
    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    EXPECT_TRUE(eventually([&] { return exists(kFile); }));
    logLine("vestrad", "into the third file");
    ASSERT_TRUE(fileHas(kFile, "into the third file"));
    EXPECT_EQ(stored("into the third file"), 1);
}

TEST_F(LogcatModuleTest, StopLeavesNoThreadChildOrDescriptor) {
    // Logging once before the baselines are taken keeps a descriptor opened by the first log call
    // from looking like a leak.
    logLine("vestrad", "the log is open");
    size_t threads = vdtest::threadCount();
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    // Several rounds against the same baselines also show a leak that comes only with a restart.
    for (int round = 0; round < 3; ++round) {
        module_->start(config_);
        ASSERT_GT(runningTool(), 0);
        logLine("vestrad", "round " + std::to_string(round));
        ASSERT_TRUE(fileHas(kFile, "round " + std::to_string(round)));
        // The capture has a thread of its own while it runs, which makes the equal count after the
        // stop meaningful.
        EXPECT_GT(vdtest::threadCount(), threads);
        module_->prestop();
        module_->stop();
        EXPECT_TRUE(tools().empty());
        // Compared without polling, as stop() has to wait for the capture's thread before it
        // returns.
        EXPECT_EQ(vdtest::threadCount(), threads);
        EXPECT_EQ(vdtest::openDescriptors(), descriptors);
    }
}

}  // namespace
