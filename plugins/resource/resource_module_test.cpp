// The resource module as the daemon sees it, sampling the host's "/proc".
#include <jansson.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_processes.h"
#include "tests/support/plugin_fixture.h"

namespace {

// No test sets "Log Path", so the file lies in the default folder.
constexpr char kFile[] = "/sdcard/Tarvik/resource.jsonl";

class ResourceModuleTest : public vdtest::PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        // This comes before the load, so the module's code never runs with the unscaled time.
        setenv("VESTRAD_TIME_SCALE", "0.01", 1);  // 10 s between samples become 0.1 s
        load("resource");
    }
    // Reads the whole file anew on each call. A line still being written would be counted too, so
    // the contents are parsed only after the module has stopped.
    std::vector<std::string> samples() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(kFile));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }
};

TEST_F(ResourceModuleTest, DeclaresItsSettingsAndReportsUnusableValues) {
    EXPECT_EQ(declaredSettings(), (std::vector<std::string>{
                                          "Enable Module:boolean=true",
                                          "Resource Log file size (MB):int=10",
                                          "Resource Log Interval (sec):int=60",
                                          "Resource Log file count:int=2",
                                          "Log Path:string=/sdcard/Tarvik/",
                                  }));
    // The flag says whether a problem is expected. The numbers lie on a limit or one past it: 5 to
    // 50 MB, 10 to 300 seconds and 1 to 10 files.
    expectProblems({
            {"Resource Log file size (MB)", "4", true},
            {"Resource Log file size (MB)", "50", false},
            {"Resource Log Interval (sec)", "9", true},
            {"Resource Log Interval (sec)", "300", false},
            {"Resource Log Interval (sec)", "301", true},
            {"Resource Log file count", "11", true},
            {"Resource Log file count", "1", false},
            {"Log Path", "/a/../b/", true},
    });
}

TEST_F(ResourceModuleTest, SamplesAppearAsJsonLinesAndStopLeavesNothing) {
    set("Resource Log Interval (sec)", "10");
    // Threads and descriptors are noted before the start, so that a worker thread or log file left
    // over after stop shows as a difference.
    size_t threads = vdtest::threadCount();
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    module_->start(config_);
    // Three samples include at least two taken after the short first window, at the set interval.
    ASSERT_TRUE(eventually([&] { return samples().size() >= 3; }));
    module_->prestop();
    module_->stop();
    EXPECT_EQ(vdtest::threadCount(), threads);
    EXPECT_EQ(vdtest::openDescriptors(), descriptors);
    std::vector<std::string> lines = samples();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        json_error_t error;
        json_t* sample = json_loads(line.c_str(), 0, &error);
        ASSERT_NE(sample, nullptr) << error.text << "\n" << line;
        // The line carries the interval as set, not the scaled wait of 0.1 s.
        EXPECT_EQ(json_integer_value(json_object_get(sample, "interval_s")), 10);
        // The values come from the host's real "/proc", so only a lower bound can be checked.
        EXPECT_GT(
                json_integer_value(json_object_get(json_object_get(sample, "memory"), "total_kb")),
                0);
        // The first sample's window is scaled down to a few clock ticks, which
        // may not show any CPU time passing.
        json_t* use = json_object_get(json_object_get(sample, "cpu"), "use_pct");
        EXPECT_TRUE(json_is_number(use) || (i == 0 && json_is_null(use))) << line;
        EXPECT_GT(json_array_size(json_object_get(sample, "top_memory")), 0u) << line;
        // json_object_get lends its results, so releasing the root frees the whole tree and "use"
        // must not be used afterwards.
        json_decref(sample);
    }
}

TEST_F(ResourceModuleTest, ADeletedFolderIsMadeAgain) {
    set("Resource Log Interval (sec)", "300");  // 3 s between samples
    module_->start(config_);
    // The file is made before the first sample is written, so it may still be empty here.
    ASSERT_TRUE(eventually([&] { return exists(kFile); }));
    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    // The module checks its file while it waits, so the file returns without waiting for the next
    // sample.
    EXPECT_TRUE(eventually([&] { return exists(kFile); }));
    // If the first sample was deleted with the folder, the next line comes only after the 3 s
    // interval, so this wait can be much longer than the one before.
    EXPECT_TRUE(eventually([&] { return !samples().empty(); }));
    module_->stop();
}

}  // namespace
