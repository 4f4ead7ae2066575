// "delete_logs" as the user waits for it: from the command the (fake)
// controlling service hands out to the status the daemon reports, with the
// daemon running as a process, on a log tree as a device holds it (100,000
// files of 1 to 8 KiB in 1,000 session folders below
// /sdcard/Tarvik/logs/<module>/<session>/), written and synced before each
// deletion. Beside it in the same run, each on a tree of its own built the
// same way, in an order that turns from round to round (so no side always
// follows another's deletion):
//   * `rm -rf` of the tree (the anchor of the ratio);
//   * a one-thread unlink floor: the tree taken apart with bare unlinkat
//     calls on one thread, what the file system gives one thread;
//   * a parallel floor: the session folders shared out to as many threads
//     as the daemon uses, what the file system gives them.
// What bounds the daemon: the file system when it comes near the parallel
// floor, else its own walk.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/cpu_limit.h"
#include "bench/support/daemon_bench.h"
#include "bench/support/daemon_root.h"
#include "service/transaction_codes.h"
#include "tests/support/daemon_process.h"
#include "tests/support/fake_peer.h"

namespace {

constexpr int kModules = 10;
constexpr int kFilesPerFolder = 100;
constexpr double kTargetRatio = 0.5;
// The most processors a deletion uses (as the daemon's walk).
constexpr unsigned kCpus = 8;

const std::string& root() {
    return vdbench::daemonRoot("34");  // normal mode
}

std::string logsFolder() {
    return root() + "/sdcard/Tarvik/logs";
}

// logs/<module>/<session>/ with `folders` session folders in all, each file
// a few lines of log of 1 to 8 KiB; written with plain calls and synced, as
// a device's files are by the time someone deletes them.
// Exploring (exposed for experiments): VESTRAD_BENCH_ONE_LINE_FILES makes
// every file one short line; VESTRAD_BENCH_COLD drops the kernel's cached
// folders and inodes after the sync.
void buildTree(int folders) {
    const bool oneLine = getenv("VESTRAD_BENCH_ONE_LINE_FILES") != nullptr;
    sync();  // settle what earlier rounds left to write back
    const std::string logs = logsFolder();
    mkdir((root() + "/sdcard/Tarvik").c_str(), 0777);
    mkdir(logs.c_str(), 0777);
    std::string text;
    while (text.size() < 8192)
        text += "12-20 21:43:40.123  1234  1240 I ActivityManager: a line of a device's log\n";
    int n = 0;
    for (int m = 0; m < kModules; ++m) {
        std::string module = logs + "/module_" + std::to_string(m);
        mkdir(module.c_str(), 0777);
        for (int s = 0; s < folders / kModules; ++s) {
            std::string session = module + "/session_" + std::to_string(s);
            mkdir(session.c_str(), 0777);
            for (int f = 0; f < kFilesPerFolder; ++f, ++n) {
                std::string file = session + "/main_" + std::to_string(f) + ".txt";
                int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                size_t size = oneLine ? 55 : 1024 * (1 + static_cast<size_t>(n % 8));
                if (fd < 0 || write(fd, text.data(), size) != static_cast<ssize_t>(size))
                    abort();
                close(fd);
            }
        }
    }
    sync();
    if (getenv("VESTRAD_BENCH_COLD") != nullptr) {
        int fd = open("/proc/sys/vm/drop_caches", O_WRONLY);
        if (fd < 0 || write(fd, "2", 1) != 1)
            abort();
        close(fd);
    }
}

bool logsGone() {
    struct stat st;
    return lstat(logsFolder().c_str(), &st) != 0;
}

double removeWithRm() {
    std::string cmd = "rm -rf '" + logsFolder() + "'";
    auto start = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    double seconds = vdbench::secondsSince(start);
    return rc == 0 && logsGone() ? seconds : -1;
}

// Removes everything in the folder open at `fd` (which it closes), on this
// thread.
void unlinkTree(int fd) {
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return;
    }
    while (struct dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        if (e->d_type == DT_DIR) {
            unlinkTree(openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            unlinkat(dirfd(dir), name, AT_REMOVEDIR);
        } else {
            unlinkat(dirfd(dir), name, 0);
        }
    }
    closedir(dir);
}

double oneThreadFloor() {
    auto start = std::chrono::steady_clock::now();
    unlinkTree(open(logsFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    rmdir(logsFolder().c_str());
    double seconds = vdbench::secondsSince(start);
    return logsGone() ? seconds : -1;
}

// The session folders shared out to `threads` threads, then the folders
// above them.
double parallelFloor(unsigned threads) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> sessions;
    for (int m = 0; m < kModules; ++m) {
        std::string module = logsFolder() + "/module_" + std::to_string(m);
        DIR* dir = opendir(module.c_str());
        while (struct dirent* e = dir != nullptr ? readdir(dir) : nullptr) {
            if (e->d_name[0] != '.')
                sessions.push_back(module + "/" + e->d_name);
        }
        if (dir != nullptr)
            closedir(dir);
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < sessions.size();) {
                unlinkTree(open(sessions[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                rmdir(sessions[i].c_str());
            }
        });
    }
    for (std::thread& thread : pool)
        thread.join();
    unlinkTree(open(logsFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    rmdir(logsFolder().c_str());
    double seconds = vdbench::secondsSince(start);
    return logsGone() ? seconds : -1;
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
    auto byDaemon = [&]() -> double {
        size_t before = peer.count(vdcode::updateDeleteLogsStatus);
        auto start = std::chrono::steady_clock::now();
        peer.queueCommand("delete_logs");
        bool reported = peer.waitForRequest(vdcode::updateDeleteLogsStatus, before + 1,
                                            std::chrono::seconds(300));
        double seconds = vdbench::secondsSince(start);
        int status = reported ? vdtest::RequestReader(
                                        peer.request(vdcode::updateDeleteLogsStatus, before))
                                        .int32()
                              : -99;
        return status == 0 && logsGone() ? seconds : -1;
    };
    double sums[4] = {0, 0, 0, 0};  // daemon, rm, one thread, parallel
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        double took[4];
        for (int k = 0; k < 4; ++k) {
            int side = (k + round) % 4;
            buildTree(folders);
            took[side] = side == 0   ? byDaemon()
                         : side == 1 ? removeWithRm()
                         : side == 2 ? oneThreadFloor()
                                     : parallelFloor(cpus.count());
        }
        ++round;
        state.ResumeTiming();
        if (*std::min_element(took, took + 4) < 0) {
            state.SkipWithError("a deletion failed");
            return;
        }
        state.SetIterationTime(took[0]);
        for (int k = 0; k < 4; ++k)
            sums[k] += took[k];
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpus"] = cpus.count();
    state.counters["rm_s"] = sums[1] / n;
    state.counters["ours_s"] = sums[0] / n;
    state.counters["ratio"] = sums[0] / sums[1];
    if (folders >= 1000)
        state.counters["target"] = kTargetRatio;
    state.counters["ratio:one_thread_floor"] = sums[2] / sums[1];
    state.counters["ratio:parallel_floor"] = sums[3] / sums[1];
    state.counters["ratio:vs_parallel_floor"] = sums[0] / sums[3];
    state.counters["load"] = vdbench::loadAverage();
    char bound[160];
    snprintf(bound, sizeof(bound), "%s (%u threads: floor %.2fx of one thread's, ours %.2fx of it)",
             sums[0] <= 1.25 * sums[3] ? "the file system" : "the walk", cpus.count(),
             sums[3] / sums[2], sums[0] / sums[3]);
    state.SetLabel(std::string("bound=") + bound);
}

}  // namespace

BENCHMARK(BM_DeleteLogs)
        ->Name("delete_logs/files_100_per_folder/folders")
        ->Arg(1000)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
