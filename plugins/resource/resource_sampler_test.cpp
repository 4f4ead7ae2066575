// Parsing "/proc" text and sampling a small "/proc" laid out in a folder.
#include "plugins/resource/resource_sampler.h"

#include <jansson.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "plugins/resource/proc_stats.h"
#include "tests/support/device_root_fixture.h"

namespace {

using namespace vdresource;

// Each parser gets text straight from a string, so no files are involved. The refusals are judged
// by the return value alone, since `cpu`, `memory`, `load` and `process` are reused and may still
// hold earlier results.
TEST(ProcStats, ParsesTheKernelsFilesAndRefusesOtherText) {
    CpuTimes cpu;
    ASSERT_TRUE(
            parseCpuTimes("cpu  100 5 50 800 40 2 3 0 7 0\ncpu0 50 2 25 400 20 1 1 0 0 0\n"
                          "cpu1 50 3 25 400 20 1 2 0 0 0\nintr 1 2 3\n",
                          cpu));
    // The first eight columns add up: 100 + 5 + 50 + 800 + 40 + 2 + 3 + 0 = 1000. Adding the 7
    // would count that time twice.
    EXPECT_EQ(cpu.total, 1000u);  // guest time (7) is in user time already
    // Idle is the 800 idle ticks plus the 40 spent waiting for I/O.
    EXPECT_EQ(cpu.idle, 840u);
    EXPECT_EQ(cpu.cores, 2);
    // Per-core lines without the aggregate "cpu" line are not enough, and a negative count refuses
    // the whole text.
    EXPECT_FALSE(parseCpuTimes("cpu0 1 2 3 4\n", cpu));
    EXPECT_FALSE(parseCpuTimes("cpu  1 -2 3 4\n", cpu));
    EXPECT_FALSE(parseCpuTimes("", cpu));

    std::map<std::string, uint64_t> memory;
    // A line that cannot be read costs only itself: "broken line" and "Odd" are passed over while
    // the rest is kept.
    ASSERT_TRUE(
            parseMeminfo("MemTotal:       16000000 kB\nMemFree:  1000 kB\n"
                         "HugePages_Total:       0\nbroken line\nOdd: x kB\n",
                         memory));
    EXPECT_EQ(memory["MemTotal"], 16000000u);
    EXPECT_EQ(memory["MemFree"], 1000u);
    EXPECT_EQ(memory.count("Odd"), 0u);
    // Text without MemTotal is refused even when its other lines parse.
    EXPECT_FALSE(parseMeminfo("MemFree: 1 kB\n", memory));

    Load load;
    ASSERT_TRUE(parseLoadavg("0.52 0.58 1.25 3/467 12345\n", load));
    EXPECT_DOUBLE_EQ(load.avg15, 1.25);
    EXPECT_EQ(load.runnable, 3);
    EXPECT_EQ(load.tasks, 467);
    EXPECT_FALSE(parseLoadavg("0.52 0.58\n", load));

    // What follows the name in a stat line. The 25 and 17 are user and system ticks, 42 together,
    // and 321 is the resident page count.
    const std::string tail =
            " S 1 1 1 0 -1 4194560 100 0 0 0 25 17 0 0 20 0 1 0 10 2000000 321 "
            "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0";
    ProcessStat process;
    // The name may itself hold spaces and parentheses, so it has to end at the last ")" and not at
    // the first.
    ASSERT_TRUE(parseProcessStat("1234 (my (odd) name)" + tail, process));
    EXPECT_EQ(process.pid, 1234);
    EXPECT_EQ(process.name, "my (odd) name");
    EXPECT_EQ(process.cpuTicks, 42u);
    EXPECT_EQ(process.rssPages, 321u);
    EXPECT_FALSE(parseProcessStat("1234 (cut short) S 1 1", process));
    EXPECT_FALSE(parseProcessStat("x (name)" + tail, process));
    EXPECT_FALSE(parseProcessStat("", process));
}

class SamplerTest : public vdtest::DeviceRootTest {
  protected:
    // /fakeproc/<pid>/stat with `ticks` of CPU time and `rssPages` resident.
    void process(int pid, const std::string& name, int ticks, int rssPages) {
        // The ticks all go in the user time field with system time 0, so `ticks` is the process's
        // whole CPU time. Calling this again for a pid replaces its file, which is how a test lets
        // time pass.
        writeFile("/fakeproc/" + std::to_string(pid) + "/stat",
                  std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 0 0 0 0 " +
                          std::to_string(ticks) + " 0 0 0 20 0 1 0 10 2000 " +
                          std::to_string(rssPages) + " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    }
    // The total is `busy` + `idle`. The two per-core lines hold zeros because they serve only to
    // make the core count 2.
    void system(int busy, int idle) {
        writeFile("/fakeproc/stat", "cpu  " + std::to_string(busy) + " 0 0 " +
                                            std::to_string(idle) +
                                            " 0 0 0 0 0 0\ncpu0 0 0 0 0\ncpu1 0 0 0 0\n");
    }
};

TEST_F(SamplerTest, CpuUseIsMeasuredBetweenSamplesAndTheTopProcessesAreRanked) {
    // A stat file counts resident memory in pages while a sample gives it in kB, so the expected
    // value depends on the page size of the machine running the test.
    const uint64_t pageKb = static_cast<uint64_t>(sysconf(_SC_PAGESIZE) / 1024);
    system(100, 900);
    writeFile("/fakeproc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
    writeFile("/fakeproc/loadavg", "1.00 0.50 0.25 2/100 999\n");
    process(1, "init", 10, 100);
    process(2, "busy", 50, 10);
    process(3, "ends", 5, 5);
    // With a limit of 2 and three processes, each ranking has to leave one out.
    Sampler sampler(hostPath("/fakeproc"), 2);
    Sample first = sampler.sample();
    // With nothing to subtract from, there is neither a device figure nor a CPU ranking, but
    // memory is ranked at once.
    EXPECT_FALSE(first.hasCpu);
    EXPECT_TRUE(first.topCpu.empty());
    ASSERT_EQ(first.topMemory.size(), 2u);
    EXPECT_EQ(first.topMemory[0].name, "init");
    EXPECT_EQ(first.topMemory[0].rssKb, 100 * pageKb);
    EXPECT_EQ(first.processes, 3u);

    // 200 ticks pass, 50 of them busy: "busy" used 30, "new" (born since) 15.
    system(150, 1050);
    // "init" uses 12 - 10 = 2 ticks, 1% of the 200, which puts it third and so outside the CPU
    // ranking.
    process(1, "init", 12, 100);
    process(2, "busy", 80, 10);
    vdtest::removeTree(hostPath("/fakeproc/3"));
    process(4, "new", 15, 1000);
    // A stat file that does not parse is left out of the count: pids 1, 2 and 4 remain, which
    // gives the 3 below.
    writeFile("/fakeproc/5/stat", "garbage");
    Sample second = sampler.sample();
    ASSERT_TRUE(second.hasCpu);
    EXPECT_DOUBLE_EQ(second.cpuPercent, 25.0);
    EXPECT_EQ(second.cores, 2);
    EXPECT_EQ(second.processes, 3u);
    ASSERT_EQ(second.topCpu.size(), 2u);
    EXPECT_EQ(second.topCpu[0].name, "busy");
    EXPECT_DOUBLE_EQ(second.topCpu[0].cpuPercent, 15.0);
    EXPECT_EQ(second.topCpu[1].name, "new");
    // A pid not in the previous sample has all its ticks counted: 15 / 200 = 7.5%.
    EXPECT_DOUBLE_EQ(second.topCpu[1].cpuPercent, 7.5);
    ASSERT_EQ(second.topMemory.size(), 2u);
    EXPECT_EQ(second.topMemory[0].name, "new");
    EXPECT_EQ(second.topMemory[1].name, "init");
}

TEST_F(SamplerTest, AJsonLineDescribesItselfAndKeepsItselfValid) {
    system(100, 900);
    writeFile("/fakeproc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\nMemFree: 100 kB\n");
    writeFile("/fakeproc/loadavg", "1.00 0.50 0.25 2/100 999\n");
    // The name holds a byte that is not valid UTF-8, a quote and a line feed; unescaped, they
    // would spoil the JSON or split the line.
    process(7, "bad\xff\"name\n", 10, 4);
    Sampler sampler(hostPath("/fakeproc"), 5);
    // This result is dropped: the call only sets the baseline for the CPU figures of the next one.
    sampler.sample();
    system(200, 1000);
    process(7, "bad\xff\"name\n", 20, 4);
    std::string line = toJsonLine(sampler.sample(), 60);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    json_error_t error;
    json_t* root = json_loads(line.c_str(), 0, &error);
    ASSERT_NE(root, nullptr) << error.text << "\n" << line;
    EXPECT_STREQ(json_string_value(json_object_get(root, "type")), "resource_sample");
    EXPECT_EQ(json_integer_value(json_object_get(root, "interval_s")), 60);
    EXPECT_GT(json_integer_value(json_object_get(root, "epoch_ms")), 1600000000000);
    // 23 characters up to the milliseconds and 6 for the zone offset make 29.
    EXPECT_EQ(strlen(json_string_value(json_object_get(root, "time"))), 29u)
            << json_string_value(json_object_get(root, "time"));  // 2024-01-31T23:59:59.123+01:00
    json_t* cpu = json_object_get(root, "cpu");
    // The total goes from 1000 to 1200 and busy from 100 to 200, so 100 / 200 = 50%.
    EXPECT_DOUBLE_EQ(json_real_value(json_object_get(cpu, "use_pct")), 50.0);
    EXPECT_EQ(json_integer_value(json_object_get(cpu, "cores")), 2);
    json_t* memory = json_object_get(root, "memory");
    EXPECT_EQ(json_integer_value(json_object_get(memory, "total_kb")), 1000);
    // Use is reckoned from MemAvailable: (1000 - 250) / 1000 = 75%. MemFree would give 90%.
    EXPECT_DOUBLE_EQ(json_real_value(json_object_get(memory, "used_pct")), 75.0);
    // A value missing from meminfo is written as null with its key kept; an absent key would fail
    // here.
    EXPECT_TRUE(json_is_null(json_object_get(memory, "swap_total_kb")));
    EXPECT_DOUBLE_EQ(json_real_value(json_object_get(json_object_get(root, "load"), "avg_5m")),
                     0.5);
    json_t* top = json_array_get(json_object_get(root, "top_cpu"), 0);
    // The invalid byte comes back as U+FFFD, while the quote and the line feed survive the round
    // trip.
    EXPECT_STREQ(json_string_value(json_object_get(top, "name")), "bad\xEF\xBF\xBD\"name\n");
    EXPECT_DOUBLE_EQ(json_real_value(json_object_get(top, "cpu_pct")), 5.0);
    EXPECT_EQ(json_array_size(json_object_get(root, "top_memory")), 1u);
    // The values fetched above are borrowed from `root`, so this one release frees them all and
    // must come last.
    json_decref(root);
}

}  // namespace
