// The memory module as the daemon sees it, taking snapshots of the host.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_processes.h"
#include "tests/support/plugin_fixture.h"

namespace {

class MemoryModuleTest : public vdtest::PluginTest {
  protected:
    // The module accepts no interval under 60 s, so the time is scaled down instead. The variable
    // is set before the module is loaded and started.
    void SetUp() override {
        PluginTest::SetUp();
        setenv("VESTRAD_TIME_SCALE", "0.01", 1);  // 60 s between snapshots become 0.6 s
        load("memory");
    }
    // A missing folder counts as no snapshots, which lets a test poll before the first one is
    // written. The prefix test leaves out the unfinished ".memory.part", and the names come in no
    // particular order.
    std::vector<std::string> snapshots() {
        std::vector<std::string> names;
        if (DIR* dir = opendir(hostPath("/sdcard/Tarvik/memory").c_str())) {
            while (dirent* e = readdir(dir)) {
                if (std::string(e->d_name).rfind("memory_", 0) == 0)
                    names.push_back(e->d_name);
            }
            closedir(dir);
        }
        return names;
    }
};

TEST_F(MemoryModuleTest, DeclaresItsSettingsAndReportsUnusableValues) {
    EXPECT_EQ(declaredSettings(), (std::vector<std::string>{
                                          "Enable Module:boolean=true",
                                          "Log Interval (sec):int=1800",
                                          "Memory file count:int=50",
                                          "Log Path:string=/sdcard/Tarvik/memory/",
                                  }));
    // The flag tells whether a problem is expected. The numbers sit on or next to the limits, and
    // the last path is refused for being relative.
    expectProblems({
            {"Log Interval (sec)", "59", true},
            {"Log Interval (sec)", "60", false},
            {"Log Interval (sec)", "3001", true},
            {"Memory file count", "0", true},
            {"Memory file count", "100", false},
            {"Log Path", "memory/", true},
    });
}

TEST_F(MemoryModuleTest, SnapshotsAtStartAndEveryIntervalWithinTheCountAndStopLeavesNothing) {
    set("Log Interval (sec)", "60");
    set("Memory file count", "2");
    // Taken before the start, so that the comparison at the end shows a thread or descriptor the
    // worker left behind.
    size_t threads = vdtest::threadCount();
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    module_->start(config_);
    ASSERT_TRUE(eventually([&] { return !snapshots().empty(); }));
    const std::string first = snapshots()[0];
    std::string text = readFile("/sdcard/Tarvik/memory/" + first);
    EXPECT_NE(text.find("== /proc/meminfo ==\nMemTotal:"), std::string::npos) << text;
    char self[16];
    // Matches the start of a table row, where the PID is right-aligned in 8 columns. The test's
    // own process must be listed, since the module reads the /proc of the machine it runs on.
    snprintf(self, sizeof(self), "\n%8d ", static_cast<int>(getpid()));
    EXPECT_NE(text.find(self), std::string::npos) << text;
    // The first goes once two newer ones are there; never more than two stay.
    size_t most = 0;
    // Seeing two files without the first means that at least three were written. The largest
    // number is noted at each poll, so a third file seen in between would show up afterwards.
    ASSERT_TRUE(eventually([&] {
        std::vector<std::string> now = snapshots();
        most = std::max(most, now.size());
        return now.size() == 2 && std::find(now.begin(), now.end(), first) == now.end();
    }));
    EXPECT_LE(most, 2u);
    module_->prestop();
    module_->stop();
    EXPECT_EQ(vdtest::threadCount(), threads);
    EXPECT_EQ(vdtest::openDescriptors(), descriptors);
}

}  // namespace
