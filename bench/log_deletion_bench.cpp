// Deleting a large log tree: deleteLogFilesUnsecure against rm -rf.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "bench/support/bench_root.h"
#include "housekeeping/delete_log_files.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;  // 100,000 files in all
constexpr double kTargetRatio = 1.0;
// Deleting a tree on a real disk varies with write-back; several rounds per
// iteration even that out.
constexpr int kRounds = 3;

// Lays out the tree with plain calls on the host path: building it is not
// what is measured.
void buildTree(const std::string& hostFolder) {
    // Settle what earlier rounds left to write back, so both sides start
    // from the same state.
    sync();
    mkdir(hostFolder.c_str(), 0777);
    const char line[] = "12-20 21:43:40.123  1234  1240 I tag: a small log line\n";
    for (int d = 0; d < kFolders; ++d) {
        std::string folder = hostFolder + "/logs_" + std::to_string(d);
        mkdir(folder.c_str(), 0777);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            std::string file = folder + "/main_" + std::to_string(f) + ".txt";
            int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0)
                abort();
            if (write(fd, line, sizeof(line) - 1) < 0)
                abort();
            close(fd);
        }
    }
}

bool isGone(const std::string& hostFolder) {
    struct stat st;
    return lstat(hostFolder.c_str(), &st) != 0;
}

void BM_DeleteLogTreeVestrad(benchmark::State& state) {
    const std::string& root = vdbench::benchRoot();
    const std::string hostFolder = root + "/sdcard/Tarvik";
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            state.PauseTiming();
            buildTree(hostFolder);
            state.ResumeTiming();
            int status = deleteLogFilesUnsecure("/sdcard/Tarvik/", 1);
            state.PauseTiming();
            if (status != 0 || !isGone(hostFolder))
                state.SkipWithError("the tree was not deleted");
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds * kFolders * kFilesPerFolder);
    state.SetLabel(vdbench::targetLabel(kTargetRatio));
}

void BM_DeleteLogTreeBaseline(benchmark::State& state) {
    const std::string& root = vdbench::benchRoot();
    const std::string hostFolder = root + "/sdcard/Tarvik";
    const std::string command = "rm -rf '" + hostFolder + "/'";
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            state.PauseTiming();
            buildTree(hostFolder);
            state.ResumeTiming();
            int rc = system(command.c_str());
            state.PauseTiming();
            if (rc != 0 || !isGone(hostFolder))
                state.SkipWithError("rm -rf failed");
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds * kFolders * kFilesPerFolder);
}

}  // namespace

BENCHMARK(BM_DeleteLogTreeVestrad)->Name("delete_100k_logs/vestrad")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteLogTreeBaseline)
        ->Name("delete_100k_logs/baseline")
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
