// The kernel module as the daemon sees it, following the device's kernel
// log (a file of records in the device root) with the host's dmesg.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_processes.h"
#include "tests/support/log_order.h"
#include "tests/support/plugin_fixture.h"

namespace {

// The default "Log Path" with the capture's file name; the tests here leave that setting alone.
constexpr char kFile[] = "/sdcard/Tarvik/kernel.log";

class KernelModuleTest : public vdtest::PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        installTool("dmesg");
        writeFile("/dev/kmsg", "");
        load("kernel");
    }
    // Appends a kernel record of time `seconds`.
    void record(int seconds, const std::string& text) {
        // The third field is in microseconds, made by appending six zeros: record(2, ...) writes
        // 2000000, which dmesg prints as 2.000000. The sequence number grows with each record, as
        // in the real device's log.
        std::ofstream out(hostPath("/dev/kmsg"), std::ios::app);
        out << "6," << ++sequence_ << "," << seconds << "000000,-;" << text << "\n";
    }
    // Adds up the current file and the one rotated before it, so a line still counts after a
    // rotation.
    int count(const std::string& text) {
        return static_cast<int>(
                vdtest::occurrences(readFile(std::string(kFile) + ".1") + readFile(kFile), text));
    }
    // Polls, because the capture stores lines from a thread of its own.
    bool stored(const std::string& text) {
        return eventually([&] { return count(text) > 0; });
    }
    // Looks only at children of this process, so a dmesg run by someone else on the host does not
    // count.
    std::vector<pid_t> tools() { return vdtest::childrenNamed(getpid(), "dmesg"); }
    int sequence_ = 0;
};

TEST_F(KernelModuleTest, DeclaresTheSettingsTheDaemonKnowsAndReportsUnusableValues) {
    EXPECT_EQ(declaredSettings(), (std::vector<std::string>{
                                          "Enable Module:boolean=true",
                                          "Kernel Log file size (MB):int=10",
                                          "Kernel Log Interval (sec):int=30",
                                          "Kernel Log file count:int=2",
                                          "System Timestamp Interval:int=60",
                                          "Log Path:string=/sdcard/Tarvik/",
                                  }));
    EXPECT_STREQ(module_->getName(), "KernelModule");
    EXPECT_TRUE(problems().empty());
    // The flag tells whether the value must be reported. With a file size of 5 to 50 MB, 4 is a
    // problem and 50 is not.
    expectProblems({
            {"Kernel Log file size (MB)", "4", true},
            {"Kernel Log file size (MB)", "50", false},
            {"Kernel Log Interval (sec)", "0", true},
            {"Kernel Log Interval (sec)", "120", false},
            {"Kernel Log file count", "21", true},
            {"Kernel Log file count", "1", false},
            {"System Timestamp Interval", "x", true},
            {"System Timestamp Interval", "1", false},
            {"Log Path", "/sdcard/../x/", true},
            {"Log Path", "relative/", true},
    });
}

TEST_F(KernelModuleTest, FollowsTheKernelLogWithMarkersAndResumesWithoutRepeating) {
    // Written before the start, so the capture must also store what the log already holds.
    record(1, "booted");
    module_->start(config_);
    // The "] " before and the newline behind tie the match to a whole message.
    ASSERT_TRUE(stored("] booted\n"));
    record(2, "while running");
    ASSERT_TRUE(stored("] while running\n"));
    EXPECT_NE(readFile(kFile).find("KernelModule: wall time "), std::string::npos);
    module_->prestop();
    module_->stop();
    // Checked without polling: stop() returns only after dmesg is reaped.
    EXPECT_TRUE(tools().empty());
    record(3, "while stopped");

    // The same module object, so this run goes on from the lines the capture kept in memory.
    module_->start(config_);
    ASSERT_TRUE(stored("] while stopped\n"));
    module_->stop();
    // A new daemon in the same boot goes on after the files' last line.
    module_.reset();
    // The new object has no lines in memory and has to find its resume point in the files.
    load("kernel");
    record(4, "while no daemon ran");
    module_->start(config_);
    ASSERT_TRUE(stored("] while no daemon ran\n"));
    module_->stop();
    // Each text was logged once: a count of 2 means a resume repeated it, 0 means it was lost.
    for (const char* text :
         {"] booted\n", "] while running\n", "] while stopped\n", "] while no daemon ran\n"})
        EXPECT_EQ(count(text), 1) << text << readFile(kFile);
}

TEST_F(KernelModuleTest, FilesOfAnotherBootAreNoResumePoint) {
    record(1, "early in this boot");
    // The stored line at 9 s is later than the record at 1 s. Going on after it would pass over
    // the record, so the boot named by the marker has to rule the stored lines out.
    writeFile(kFile,
              "[    0.500000] KernelModule: wall time 2024-01-01 00:00:00.000000 +0000, boot "
              "not-this-one\n"
              "[    9.000000] late in the other boot\n");
    module_->start(config_);
    EXPECT_TRUE(stored("] early in this boot\n"));
    module_->stop();
}

TEST_F(KernelModuleTest, ADmesgThatEndsIsRunAgainAndStopLeavesNothing) {
    setenv("VESTRAD_TIME_SCALE", "0.01", 1);  // the pause before running it again
    record(1, "first");
    // Both baselines are taken after loading and before the start, so they hold whatever the
    // loaded library itself needs.
    size_t threads = vdtest::threadCount();
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    module_->start(config_);
    ASSERT_TRUE(stored("] first\n"));
    std::vector<pid_t> running;
    ASSERT_TRUE(eventually([&] { return (running = tools()).size() == 1; }));
    ASSERT_EQ(kill(running[0], SIGKILL), 0);
    ASSERT_TRUE(eventually([&] {
        // A different process id is required, since the killed dmesg may still be listed until it
        // is reaped.
        std::vector<pid_t> now = tools();
        return now.size() == 1 && now[0] != running[0];
    }));
    record(2, "after the new dmesg");
    ASSERT_TRUE(stored("] after the new dmesg\n"));
    // The line stored before the kill must not be stored again from the output of the new dmesg.
    EXPECT_EQ(count("] first\n"), 1);
    module_->prestop();
    module_->stop();
    EXPECT_TRUE(tools().empty());
    EXPECT_EQ(vdtest::threadCount(), threads);
    EXPECT_EQ(vdtest::openDescriptors(), descriptors);
}

}  // namespace
