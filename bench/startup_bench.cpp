// Start-up of the daemon process with 30 plug-ins: time to the end of table
// building, resident memory once started, and CPU use while idle.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/support/bench_root.h"
#include "bench/support/daemon_bench.h"
#include "host/properties.h"
#include "tests/support/daemon_process.h"
#include "tests/support/device_fixtures.h"

namespace {

constexpr int kPlugins = 30;
constexpr double kStartupTargetMs = 50.0;
constexpr double kRssTargetMiB = 8.0;
constexpr double kIdleTargetPercent = 0.1;
constexpr int kIdleSeconds = 60;
// The last line of table building (a debug line).
constexpr char kTableBuilt[] = "vd so loaded init them: OneTouchModule";

// The lambda runs on the first call alone, so later callers share one laid-out root. The build
// tree is located first, since the install helpers find their programs through it. One plug-in is
// installed under thirty names, lib_vd_Bench00Module.so to lib_vd_Bench29Module.so.
const std::string& deviceRoot() {
    static const std::string root = [] {
        vdbench::locateBuildTree();
        const std::string& r = vdbench::benchRoot();
        for (int i = 0; i < kPlugins; ++i) {
            char name[64];
            snprintf(name, sizeof(name), "lib_vd_Bench%02dModule.so", i);
            vdtest::installPlugin(r, "lib_vd_generic.so", name);
        }
        // A later boot: the boot wait ends after one query.
        vdtest::installSettingsTool(r, "5");
        return r;
    }();
    return root;
}

// A fresh log and start-up marker for the next daemon.
void resetRoot(bool debug) {
    // Needed before a daemon starts: an old log would already hold kTableBuilt, and an old marker
    // property would make startedUp() true at once, so the waits would end before the new daemon
    // had done anything.
    const std::string& root = deviceRoot();
    unlink((root + "/dev/log/main").c_str());
    unlink((root + "/data/fixture_calls.log").c_str());
    unlink((root + "/dev/__properties__/persist.sys.vd.zq_bugreport").c_str());
    // kTableBuilt is a debug line, so a run that waits for it must pass true.
    property_set("persist.sys.vd.debug_log", debug ? "true" : "false");
}

// A marker that is not there reads as the empty default, which is not "false"; the wait therefore
// lasts until the value "false" appears.
bool startedUp() {
    char value[PROPERTY_VALUE_MAX];
    property_get("persist.sys.vd.zq_bugreport", value, "");
    return strcmp(value, "false") == 0;
}

vdtest::DaemonOptions options(const char* scale) {
    vdtest::DaemonOptions options;
    options.root = deviceRoot();
    options.timeScale = scale;
    return options;
}

// CPU time of every thread of `pid`, in nanoseconds.
double cpuNanos(pid_t pid) {
    // Adds up the first schedstat field of the threads listed at this moment, which the kernel
    // gives in nanoseconds on a processor. A thread that ends between the listing and the read
    // fails to parse and adds nothing; -1 means the process could not be looked up.
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr)
        return -1;
    double total = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu)
            total += onCpu;
    }
    closedir(dir);
    return total;
}

// Starts the daemon and waits for the end of start-up.
bool startUp(benchmark::State& state, vdtest::DaemonProcess& daemon) {
    if (!daemon.start() || !daemon.waitFor(startedUp)) {
        state.SkipWithError("start-up did not finish");
        return false;
    }
    return true;
}

// Brings figures of different units to one scale, where 1.0 is the limit: a mean of 40 ms against
// 50 ms gives 0.8.
void setRatio(benchmark::State& state, double measured, double target) {
    state.counters["ratio"] = measured / target;
    state.counters["target"] = 1.0;
}

// The iteration time is set by hand, because the reset, the wait for the marker and the kill also
// happen inside the loop and do not belong to the figure.
void BM_StartupToTableBuilt(benchmark::State& state) {
    double totalMs = 0;
    long rssKiB = 0;
    for (auto _ : state) {
        resetRoot(true);
        vdtest::DaemonProcess daemon(options("1"));
        auto begin = std::chrono::steady_clock::now();
        if (!daemon.start()) {
            state.SkipWithError("the daemon did not start");
            return;
        }
        // Tight polling: the interval bounds the error of the figure.
        while (daemon.log().find(kTableBuilt) == std::string::npos) {
            // Without this check a daemon that dies before the line would leave the loop spinning
            // for good.
            if (!daemon.running()) {
                state.SkipWithError("the daemon ended during start-up");
                return;
            }
        }
        auto end = std::chrono::steady_clock::now();
        double ms = std::chrono::duration<double, std::milli>(end - begin).count();
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        // Memory is read after the marker, not at the table line, so what start-up still allocates
        // in between is counted; the clock has stopped already.
        if (!daemon.waitFor(startedUp)) {
            state.SkipWithError("start-up did not finish");
            return;
        }
        // Keeps the largest reading of the runs, while the time is averaged; an unknown reading of
        // -1 cannot lower it.
        rssKiB = std::max(rssKiB, vdbench::residentKiB(daemon.pid()));
        daemon.kill();
    }
    double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["startup_ms"] = meanMs;
    state.counters["rss_MiB"] = static_cast<double>(rssKiB) / 1024.0;
    setRatio(state, meanMs, kStartupTargetMs);
}
BENCHMARK(BM_StartupToTableBuilt)
        ->Name("startup/table_built_30_plugins")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);

void BM_ResidentMemory(benchmark::State& state) {
    long rssKiB = 0;
    for (auto _ : state) {
        resetRoot(false);
        vdtest::DaemonProcess daemon(options("1"));
        if (!startUp(state, daemon))
            return;
        rssKiB = std::max(rssKiB, vdbench::residentKiB(daemon.pid()));
        daemon.kill();
    }
    double mib = static_cast<double>(rssKiB) / 1024.0;
    state.counters["rss_MiB"] = mib;
    setRatio(state, mib, kRssTargetMiB);
}
BENCHMARK(BM_ResidentMemory)->Name("startup/resident_memory")->Iterations(5);

void BM_IdleCpu(benchmark::State& state) {
    double percent = 0;
    for (auto _ : state) {
        resetRoot(false);
        vdtest::DaemonProcess daemon(options("1"));
        if (!startUp(state, daemon))
            return;
        // Let the start-up threads finish before measuring.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        double before = cpuNanos(daemon.pid());
        auto begin = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        double after = cpuNanos(daemon.pid());
        // Sleeping may overrun, so the real span is the divisor. For example, 30 ms of processor
        // time over 60 s is 3e7 / 6e10, or 0.05 percent, a ratio of 0.5.
        double wall =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin)
                        .count();
        percent = 100.0 * (after - before) / wall;
        daemon.kill();
    }
    state.counters["idle_cpu_percent"] = percent;
    setRatio(state, percent, kIdleTargetPercent);
}
BENCHMARK(BM_IdleCpu)->Name("startup/idle_cpu_60s")->Unit(benchmark::kSecond)->Iterations(1);

// A configuration file far larger than any document: 100 MiB of modules the
// table does not know. It is refused unread (and kept aside as
// "config.json.bad"), so start-up costs about the copy of the file, and the
// memory of the daemon does not grow with it. Both are compared with a start
// on the daemon's own file, in the same run.
constexpr size_t kOversizedBytes = 100u << 20;
constexpr double kOversizedTimeTarget = 10.0;
constexpr double kOversizedMemoryTarget = 1.25;

// Built once and kept for later runs. The size is checked between modules, so the text passes 100
// MiB by about one module at most; at some 4 KiB each that makes about 25,600 modules, kept
// distinct by the counter in their names.
const std::string& oversizedDocument() {
    static const std::string text = [] {
        std::string doc = "{";
        std::string pad(4000, 'x');
        char name[32];
        for (int m = 0; doc.size() < kOversizedBytes; ++m) {
            if (m > 0)
                doc += ", ";
            snprintf(name, sizeof(name), "Unknown%07d", m);
            doc += "\"" + std::string(name) +
                   "\": {\"settings\": [{\"name\": \"x\", \"type\": \"string\", \"value\": \"" +
                   pad + "\", \"list\": []}]}";
        }
        doc += "}";
        return doc;
    }();
    return text;
}

void writeDeviceFile(const std::string& devicePath, const std::string& content) {
    std::ofstream out(deviceRoot() + devicePath, std::ios::binary | std::ios::trunc);
    out << content;
}

// ms is a sum over the starts and must be divided by their number; rssKiB is a maximum and is used
// as it stands.
struct StartFigures {
    double ms = 0;
    long rssKiB = 0;
};

// One start with `config` as the configuration file, to the end of start-up.
bool timedStart(benchmark::State& state, const std::string& config, StartFigures& figures) {
    resetRoot(false);
    // Written anew for every start, since a refused file is moved aside and would be missing the
    // next time. The clock starts afterwards, so writing 100 MiB is not timed.
    writeDeviceFile("/sdcard/Tarvik/config.json", config);
    unlink((deviceRoot() + "/sdcard/Tarvik/config.json.bad").c_str());
    vdtest::DaemonProcess daemon(options("1"));
    auto begin = std::chrono::steady_clock::now();
    if (!startUp(state, daemon))
        return false;
    figures.ms +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                    .count();
    figures.rssKiB = std::max(figures.rssKiB, vdbench::residentKiB(daemon.pid()));
    daemon.kill();
    return true;
}

// The daemon's own document, from a first start without a file.
std::string ownDocument(benchmark::State& state) {
    // With the configuration file gone the daemon writes its own, which is read back after the
    // kill. A failed start gives an empty string, with the error already on the state.
    resetRoot(false);
    unlink((deviceRoot() + "/sdcard/Tarvik/config.json").c_str());
    vdtest::DaemonProcess daemon(options("1"));
    if (!startUp(state, daemon))
        return std::string();
    daemon.kill();
    std::ifstream in(deviceRoot() + "/sdcard/Tarvik/config.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void BM_OversizedConfig(benchmark::State& state) {
    std::string own = ownDocument(state);
    const std::string& oversized = oversizedDocument();
    StartFigures normal, large;
    for (auto _ : state) {
        if (!timedStart(state, own, normal) || !timedStart(state, oversized, large))
            return;
    }
    double n = static_cast<double>(state.iterations());
    state.counters["own_file_ms"] = normal.ms / n;
    state.counters["oversized_file_ms"] = large.ms / n;
    state.counters["own_file_rss_MiB"] = static_cast<double>(normal.rssKiB) / 1024.0;
    state.counters["oversized_file_rss_MiB"] = static_cast<double>(large.rssKiB) / 1024.0;
    // The argument picks the ratio, not the work: 0 compares time, 1 memory. With 200 ms and 1000
    // ms the time ratio is 5 / 10 = 0.5; with 8 MiB and 10 MiB the memory ratio is 1.25 / 1.25 =
    // 1.0, right at the limit.
    if (state.range(0) == 0) {
        state.counters["ratio"] = (large.ms / n) / (normal.ms / n) / kOversizedTimeTarget;
    } else {
        state.counters["ratio"] =
                (static_cast<double>(large.rssKiB) / static_cast<double>(normal.rssKiB)) /
                kOversizedMemoryTarget;
    }
    state.counters["target"] = 1.0;
}
BENCHMARK(BM_OversizedConfig)
        ->Name("startup/oversized_config_time")
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
BENCHMARK(BM_OversizedConfig)
        ->Name("startup/oversized_config_memory")
        ->Arg(1)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
