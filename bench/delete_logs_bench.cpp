// "delete_logs" as the user waits for it: from the command the (fake)
// controlling service hands out to the status the daemon reports, with the
// daemon running as a process and a log tree of the real shape below
// /sdcard/Tarvik/logs/<module>/<session>/, beside `rm -rf` of the same tree
// in the same run, alternating with it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/support/cpu_limit.h"
#include "bench/support/daemon_bench.h"
#include "bench/support/daemon_root.h"
#include "service/transaction_codes.h"
#include "tests/support/daemon_process.h"
#include "tests/support/fake_peer.h"

namespace {

constexpr int kModules = 10;
constexpr int kFilesPerFolder = 100;
constexpr double kTargetRatio = 0.6;
// The most processors a deletion uses.
constexpr unsigned kCpus = 8;

const std::string& root() {
    return vdbench::daemonRoot("34");  // normal mode
}

// logs/<module>/<session>/ with `folders` session folders in all. Laid out
// with plain calls: building it is not what is measured.
void buildTree(int folders) {
    sync();  // settle what earlier rounds left to write back
    const std::string logs = root() + "/sdcard/Tarvik/logs";
    mkdir((root() + "/sdcard/Tarvik").c_str(), 0777);
    mkdir(logs.c_str(), 0777);
    const char line[] = "12-20 21:43:40.123  1234  1240 I tag: a small log line\n";
    for (int m = 0; m < kModules; ++m) {
        std::string module = logs + "/module_" + std::to_string(m);
        mkdir(module.c_str(), 0777);
        for (int s = 0; s < folders / kModules; ++s) {
            std::string session = module + "/session_" + std::to_string(s);
            mkdir(session.c_str(), 0777);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                std::string file = session + "/main_" + std::to_string(f) + ".txt";
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                if (fd < 0 || write(fd, line, sizeof(line) - 1) < 0)
                    abort();
                close(fd);
            }
        }
    }
    sync();
}

bool logsGone() {
    struct stat st;
    return lstat((root() + "/sdcard/Tarvik/logs").c_str(), &st) != 0;
}

double removeWithRm() {
    std::string cmd = "rm -rf '" + root() + "/sdcard/Tarvik/logs'";
    auto start = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    double seconds = vdbench::secondsSince(start);
    return rc == 0 && logsGone() ? seconds : -1;
}

void BM_DeleteLogs(benchmark::State& state) {
    const int folders = static_cast<int>(state.range(0));
    root();
    vdbench::CpuLimit cpus(kCpus);
    vdtest::FakePeer peer;
    if (!peer.start()) {
        state.SkipWithError("the peer did not start");
        return;
    }
    peer.setDeleteLogsParam(1);  // logs only
    vdtest::DaemonOptions options;
    options.root = root();
    options.timeScale = "0.002";
    vdtest::DaemonProcess daemon(options);
    if (!daemon.start() || !peer.waitForRequest(vdcode::waitForResponse, 1)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    double ours = 0, rm = 0;
    for (auto _ : state) {
        state.PauseTiming();
        buildTree(folders);
        double r = removeWithRm();
        buildTree(folders);
        size_t before = peer.count(vdcode::updateDeleteLogsStatus);
        auto start = std::chrono::steady_clock::now();
        peer.queueCommand("delete_logs");
        bool reported = peer.waitForRequest(vdcode::updateDeleteLogsStatus, before + 1,
                                            std::chrono::seconds(300));
        double v = vdbench::secondsSince(start);
        state.ResumeTiming();
        int status = reported ? vdtest::RequestReader(
                                        peer.request(vdcode::updateDeleteLogsStatus, before))
                                        .int32()
                              : -99;
        if (r < 0 || status != 0 || !logsGone()) {
            state.SkipWithError("a deletion failed");
            return;
        }
        state.SetIterationTime(v);
        ours += v;
        rm += r;
    }
    state.counters["cpus"] = cpus.count();
    state.counters["rm_s"] = rm / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / rm;
    if (folders >= 1000)
        state.counters["target"] = kTargetRatio;
}

}  // namespace

BENCHMARK(BM_DeleteLogs)
        ->Name("delete_logs/files_100_per_folder/folders")
        ->Arg(200)
        ->Arg(1000)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
