// The reference logcat capture as a user waits for it, loaded as the daemon
// loads it and run with the device's logcat tool on a full device log (two
// files of 4 MiB):
//   * deleted_log_file_replaced: a log file deleted under the capture is
//     started again; its latency against the one second it may take;
//   * logcat_restart_on_full_log: from a restart to the first new line
//     stored, the capture having to find its last stored line again,
//     against the tool printing that log once (logcat -d).
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "Module"
#include "bench/support/bench_root.h"
#include "bench/support/logcat_plugin.h"
#include "host/log.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kFile[] = "/sdcard/Tarvik/logcat_main.log";
constexpr double kReplaceLimitSeconds = 1.0;
constexpr double kRestartTarget = 3.0;

// A device root with the tool, a full log, and the module started once, so
// its files hold that log.
class Capture {
  public:
    Capture() : build_(vdbench::absoluteBuildDir()), root_(vdbench::benchRoot()) {
        setenv("VESTRAD_DEVICE_ROOT", root_.c_str(), 1);
        unsetenv("VESTRAD_TIME_SCALE");
        vdbench::copyFile(build_ + "/bin/logcat", root_ + "/system/bin/logcat", 0755);
        vdbench::copyFile(build_ + "/lib/plugins/lib_vd_logcat.so",
                          root_ + "/system/lib64/lib_vd_logcat.so", 0644);
        fillLog();
        module_ = vdbench::loadEnabledModule("/system/lib64/lib_vd_logcat.so", config_);
        module_->start(config_);
        waitForLine("end of the full log");
    }
    ~Capture() {
        module_->prestop();
        module_->stop();
    }

    Module& module() { return *module_; }
    const Module::moduleConfig& config() const { return config_; }
    std::string hostFile() const { return root_ + kFile; }

    // Waits until the capture's current file ends with a line holding `text`.
    void waitForLine(const std::string& text) {
        auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            if (vdbench::fileTail(hostFile()).find(text) != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        abort();
    }

  private:
    void fillLog() {
        std::string padding(150, 'x');
        for (const char* file : {"/dev/log/main.1", "/dev/log/main"}) {
            std::ofstream out(root_ + file, std::ios::binary | std::ios::trunc);
            size_t written = 0;
            for (int i = 0; written < 4u * 1024 * 1024; ++i) {
                char line[256];
                int n = snprintf(line, sizeof(line),
                                 "12-20 21:%02d:%02d.%03d  1234  1240 I bulk: %d %s\n",
                                 i / 60000 % 60, i / 1000 % 60, i % 1000, i, padding.c_str());
                out.write(line, n);
                written += static_cast<size_t>(n);
            }
        }
        __android_log_print(ANDROID_LOG_INFO, "bench", "end of the full log");
    }

    std::string build_;
    std::string root_;
    std::unique_ptr<Module> module_;
    Module::moduleConfig config_;
};

Capture* gCapture = nullptr;

// Ends the capture before the device root is removed (registered later, so
// it runs first).
void endCapture() {
    delete gCapture;
    gCapture = nullptr;
}

Capture& capture() {
    if (gCapture == nullptr) {
        gCapture = new Capture();
        atexit(endCapture);
    }
    return *gCapture;
}

void BM_DeletedLogFileReplaced(benchmark::State& state) {
    Capture& c = capture();
    struct stat st;
    double total = 0;
    for (auto _ : state) {
        auto begin = Clock::now();
        if (unlink(c.hostFile().c_str()) != 0)
            state.SkipWithError("no file to delete");
        while (stat(c.hostFile().c_str(), &st) != 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        total += std::chrono::duration<double>(Clock::now() - begin).count();
    }
    double mean = total / static_cast<double>(state.iterations());
    state.counters["ratio"] = mean / kReplaceLimitSeconds;
    state.counters["target"] = 1.0;
}

void BM_RestartOnFullLogVestrad(benchmark::State& state) {
    Capture& c = capture();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.module().prestop();
        c.module().stop();
        std::string marker = "restart marker " + std::to_string(++round);
        __android_log_print(ANDROID_LOG_INFO, "bench", "%s", marker.c_str());
        state.ResumeTiming();
        c.module().start(c.config());
        c.waitForLine(marker);
    }
    state.SetLabel(vdbench::targetLabel(kRestartTarget));
}

void BM_RestartOnFullLogBaseline(benchmark::State& state) {
    capture();
    std::string tool = vdbench::benchRoot() + "/system/bin/logcat";
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(tool.c_str(), "logcat", "-d", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("logcat -d failed");
    }
}

}  // namespace

BENCHMARK(BM_DeletedLogFileReplaced)
        ->Name("deleted_log_file_replaced")
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestartOnFullLogVestrad)
        ->Name("logcat_restart_on_full_log/vestrad")
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestartOnFullLogBaseline)
        ->Name("logcat_restart_on_full_log/baseline")
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
