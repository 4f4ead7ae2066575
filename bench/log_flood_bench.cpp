// The reference logcat capture under a flood of the device log, loaded as
// the daemon loads it: several writers (the device's `log` tool, each fed
// numbered lines at a set pace) fill the log's ring at its default size
// (4 MiB files: at 50,000 lines a second it turns every second or so) while
// LogcatModule stores what its `logcat` prints into its own rotating files.
// Measured, beside the anchor in the same run:
//   * lines lost or repeated (any, across both kinds of rotation), checked
//     writer by writer in order;
//   * the lag of the capture behind the writers (the newest stored line's
//     time against the clock, sampled four times a second), against 1 s;
//   * the capture's processor time per MB stored (the module's thread and
//     its logcat together) against `cat` copying the same bytes, target 2x.
// The first row floods at 50,000 lines a second for 60 s; the rows after
// raise the rate for 10 s each until something gives, and say what.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Module"
#include "bench/support/bench_root.h"
#include "bench/support/daemon_bench.h"
#include "bench/support/logcat_plugin.h"
#include "host/log.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCaptureFile[] = "/sdcard/Tarvik/logcat_main.log";
constexpr int kCaptureFiles = 20;  // of 50 MB: room for the whole flood
constexpr double kLagLimitSeconds = 1.0;
constexpr double kCpuTarget = 2.0;
constexpr int kWriters = 5;
const std::string kPadding(64, 'f');

std::string gProgram;  // this program, run again as a feeder

// Feeder mode: `--feed ID RATE SECONDS` prints RATE numbered lines a second
// for SECONDS, in slices of 10 ms.
int feed(int id, long rate, double seconds) {
    signal(SIGPIPE, SIG_DFL);
    const long slices = static_cast<long>(seconds * 100);
    long seq = 0;
    std::string batch;
    auto start = Clock::now();
    for (long slice = 0; slice < slices; ++slice) {
        long upTo = rate * (slice + 1) / 100;
        batch.clear();
        char line[160];
        for (; seq < upTo; ++seq) {
            int n = snprintf(line, sizeof(line), "w%d %09ld %s\n", id, seq, kPadding.c_str());
            batch.append(line, static_cast<size_t>(n));
        }
        if (write(STDOUT_FILENO, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size()))
            return 1;
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (slice + 1)));
    }
    return 0;
}

double threadCpuSeconds(int who) {
    struct rusage usage;
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Milliseconds since local midnight of a threadtime line, or -1.
long lineTimeOfDay(const char* line, size_t size) {
    int month, day, hour, minute, second, millis;
    if (size < 18 || sscanf(line, "%2d-%2d %2d:%2d:%2d.%3d", &month, &day, &hour, &minute, &second,
                            &millis) != 6) {
        return -1;
    }
    return ((hour * 60L + minute) * 60 + second) * 1000 + millis;
}

long nowTimeOfDay() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    localtime_r(&ts.tv_sec, &tm);
    return ((tm.tm_hour * 60L + tm.tm_min) * 60 + tm.tm_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A device root with the tools and the module, as the daemon has them.
class Flood {
  public:
    Flood() : build_(vdbench::absoluteBuildDir()), root_(vdbench::benchRoot()) {
        setenv("VESTRAD_DEVICE_ROOT", root_.c_str(), 1);
        unsetenv("VESTRAD_TIME_SCALE");
        std::string path =
                root_ + "/system/bin:" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        vdbench::copyFile(build_ + "/bin/logcat", root_ + "/system/bin/logcat", 0755);
        vdbench::copyFile(build_ + "/bin/log", root_ + "/system/bin/log", 0755);
        vdbench::copyFile(build_ + "/lib/plugins/lib_vd_logcat.so",
                          root_ + "/system/lib64/lib_vd_logcat.so", 0644);
        mkdir((root_ + "/sdcard/Tarvik").c_str(), 0777);
        module_ = vdbench::loadEnabledModule("/system/lib64/lib_vd_logcat.so", config_);
        set("Main log file size (MB)", "50");
        set("Main log file count", std::to_string(kCaptureFiles));
    }

    struct Result {
        long lines = 0;      // written
        long lost = 0;       // written, not stored
        long repeated = 0;   // stored again or out of a writer's order
        double seconds = 0;  // of the flood, until the last line was stored
        double maxLag = 0;
        double megabytes = 0;    // stored
        double cpu = 0;          // the capture's, with its logcat
        double toolCpu = 0;      // its logcat alone
        double writtenRate = 0;  // lines a second the writers got into the log
        double megabytesPerSecond = 0;
    };

    // Floods at `rate` lines a second for `seconds` with a fresh capture.
    Result run(long rate, double seconds) {
        Result r;
        for (int i = 0; i < kCaptureFiles; ++i)
            unlink(hostCapture(i).c_str());
        unlink((root_ + "/dev/log/main").c_str());
        unlink((root_ + "/dev/log/main.1").c_str());
        module_->start(config_);
        __android_log_print(ANDROID_LOG_INFO, "bench", "flood begins");
        waitForTail("bench: flood begins", std::chrono::seconds(30));
        pid_t tool = vdbench::childNamed(getpid(), "logcat");
        double toolBefore = tool > 0 ? vdbench::cpuSeconds(tool) : 0;
        double selfBefore = threadCpuSeconds(RUSAGE_SELF) - threadCpuSeconds(RUSAGE_THREAD);

        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back(startWriter(w, rate / kWriters, seconds));
        auto start = Clock::now();
        // The lag, while the writers write, then until the last lines are in.
        size_t running = writers.size();
        while (running > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // Only while every writer still writes: a finished one leaves
            // the newest line older and older.
            if (running == writers.size())
                r.maxLag = std::max(r.maxLag, lag());
            for (pid_t& pid : writers) {
                int status;
                if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                    pid = -1;
                    --running;
                }
            }
        }
        double written = vdbench::secondsSince(start);
        // Until the capture is quiet: the last lines are in.
        auto settle = Clock::now() + std::chrono::seconds(20);
        long size = -1;
        while (Clock::now() < settle) {
            long now = capturedBytes();
            if (now == size)
                break;
            size = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        r.seconds = vdbench::secondsSince(start);
        double toolAfter = tool > 0 ? vdbench::cpuSeconds(tool) : 0;
        double selfAfter = threadCpuSeconds(RUSAGE_SELF) - threadCpuSeconds(RUSAGE_THREAD);
        module_->prestop();
        module_->stop();
        r.cpu = (toolAfter - toolBefore) + (selfAfter - selfBefore);
        r.toolCpu = toolAfter - toolBefore;
        r.megabytes = static_cast<double>(capturedBytes()) / 1e6;
        check(rate / kWriters * static_cast<long>(seconds * 100) / 100, r);
        r.writtenRate = static_cast<double>(r.lines) / written;
        r.megabytesPerSecond = r.megabytes / written;
        return r;
    }

    // Processor seconds `cat` takes to copy the capture's files.
    double catSeconds() {
        std::string files;
        for (int i = kCaptureFiles - 1; i >= 0; --i) {
            struct stat st;
            if (stat(hostCapture(i).c_str(), &st) == 0)
                files += " '" + hostCapture(i) + "'";
        }
        std::string out = root_ + "/cat-copy";
        std::string cmd = "exec cat" + files + " > '" + out + "'";
        // Once to have the files in the page cache as the capture had them.
        if (system(cmd.c_str()) != 0)
            abort();
        double before = threadCpuSeconds(RUSAGE_CHILDREN);
        pid_t pid = spawn({"/bin/sh", "-c", cmd});
        int status;
        waitpid(pid, &status, 0);
        double after = threadCpuSeconds(RUSAGE_CHILDREN);
        unlink(out.c_str());
        return after - before;
    }

  private:
    void set(const char* name, const std::string& value) {
        for (auto& entry : config_.configs) {
            if (strcmp(entry.name, name) == 0)
                snprintf(entry.currentValue, sizeof(entry.currentValue), "%s", value.c_str());
        }
    }

    std::string hostCapture(int index) const {
        return root_ + kCaptureFile + (index > 0 ? "." + std::to_string(index) : "");
    }

    long capturedBytes() const {
        long total = 0;
        for (int i = 0; i < kCaptureFiles; ++i) {
            struct stat st;
            if (stat(hostCapture(i).c_str(), &st) == 0)
                total += st.st_size;
        }
        return total;
    }

    pid_t spawn(const std::vector<std::string>& words) {
        std::vector<char*> argv;
        std::vector<std::string> copy = words;
        for (std::string& w : copy)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            abort();
        return pid;
    }

    pid_t startWriter(int id, long rate, double seconds) {
        char cmd[1024];
        snprintf(cmd, sizeof(cmd), "exec '%s' --feed %d %ld %g | exec '%s/system/bin/log' -t flood",
                 gProgram.c_str(), id, rate, seconds, root_.c_str());
        return spawn({"/bin/sh", "-c", cmd});
    }

    // The last complete line of the current capture file.
    std::string tail() const {
        std::string text = vdbench::fileTail(hostCapture(0));
        size_t end = text.rfind('\n');
        if (end == std::string::npos)
            return "";
        size_t begin = text.rfind('\n', end - 1);
        return text.substr(begin == std::string::npos ? 0 : begin + 1,
                           end - (begin == std::string::npos ? 0 : begin + 1));
    }

    void waitForTail(const std::string& text, std::chrono::seconds limit) {
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (tail().find(text) != std::string::npos)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        abort();
    }

    double lag() const {
        std::string line = tail();
        long at = lineTimeOfDay(line.data(), line.size());
        if (at < 0)
            return 0;
        long diff = nowTimeOfDay() - at;
        if (diff < 0)
            diff += 24L * 3600 * 1000;
        return static_cast<double>(diff) / 1000.0;
    }

    // Reads the capture's files oldest first: each writer's lines must come
    // in order, each once.
    void check(long perWriter, Result& r) {
        std::vector<long> next(kWriters, 0);
        for (int i = kCaptureFiles - 1; i >= 0; --i) {
            std::ifstream in(hostCapture(i), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const char* p = text.data();
            const char* end = p + text.size();
            while ((p = static_cast<const char*>(memmem(p, end - p, "flood: w", 8))) != nullptr) {
                int w = p[8] - '0';
                long seq = strtol(p + 10, nullptr, 10);
                p += 10;
                if (w < 0 || w >= kWriters)
                    continue;
                if (seq < next[w]) {
                    ++r.repeated;
                } else {
                    r.lost += seq - next[w];
                    next[w] = seq + 1;
                }
            }
        }
        for (int w = 0; w < kWriters; ++w) {
            r.lost += perWriter - next[w];
            r.lines += perWriter;
        }
    }

    std::string build_;
    std::string root_;
    std::unique_ptr<Module> module_;
    Module::moduleConfig config_;
};

Flood& flood() {
    static Flood* instance = new Flood();
    return *instance;
}

void BM_Flood(benchmark::State& state) {
    const long rate = state.range(0);
    const double seconds = static_cast<double>(state.range(1));
    Flood::Result r;
    for (auto _ : state) {
        r = flood().run(rate, seconds);
        state.SetIterationTime(r.seconds);
    }
    double cat = flood().catSeconds();
    double oursPerMb = r.cpu / std::max(r.megabytes, 1e-9);
    double catPerMb = cat / std::max(r.megabytes, 1e-9);
    state.counters["lines"] = static_cast<double>(r.lines);
    state.counters["lost"] = static_cast<double>(r.lost);
    state.counters["repeated"] = static_cast<double>(r.repeated);
    state.counters["MB"] = r.megabytes;
    state.counters["cpu_ms_per_MB"] = 1000 * oursPerMb;
    state.counters["cat_ms_per_MB"] = 1000 * catPerMb;
    state.counters["logcat_ms_per_MB"] = 1000 * r.toolCpu / std::max(r.megabytes, 1e-9);
    state.counters["max_lag_s"] = r.maxLag;
    state.counters["written_lines_per_s"] = r.writtenRate;
    state.counters["ratio"] = oursPerMb / std::max(catPerMb, 1e-9);
    state.counters["ratio:lag"] = r.maxLag / kLagLimitSeconds;
    state.counters["ratio:lost_or_repeated"] = static_cast<double>(r.lost + r.repeated);
    state.counters["load"] = vdbench::loadAverage();
    const bool first = rate <= 50000;
    if (first) {
        state.counters["target"] = kCpuTarget;
        state.counters["target:lag"] = 1.0;
        state.counters["target:lost_or_repeated"] = 0.0;
    }
    // What gives as the rate rises: the writers, the reader falling more
    // than the ring's two files behind, the capture's lag.
    std::string bound;
    char text[240];
    if (r.writtenRate < 0.9 * static_cast<double>(rate)) {
        snprintf(text, sizeof(text), "the writers (%d log tools reach %.0f lines/s); ", kWriters,
                 r.writtenRate);
        bound += text;
    }
    if (r.lost + r.repeated > 0) {
        // Two files of the ring's size hold this long of the flood.
        double ring = 2 * 4.194304 / std::max(r.megabytesPerSecond, 1e-9);
        snprintf(text, sizeof(text),
                 "the ring: %ld lines lost, %ld repeated, the reader fell more than its two "
                 "files (%.2f s at %.0f MB/s) behind; ",
                 r.lost, r.repeated, ring, r.megabytesPerSecond);
        bound += text;
    }
    if (r.maxLag > kLagLimitSeconds) {
        snprintf(text, sizeof(text), "the capture's processor: lag %.1f s; ", r.maxLag);
        bound += text;
    }
    if (bound.empty()) {
        snprintf(text, sizeof(text), "holds (%.1f MB/s, lag %.2f s, %.1fx cat)",
                 r.megabytesPerSecond, r.maxLag, oursPerMb / std::max(catPerMb, 1e-9));
        bound = text;
    } else {
        bound.resize(bound.size() - 2);
    }
    state.SetLabel("bound=" + bound);
}

}  // namespace

BENCHMARK(BM_Flood)
        ->Name("log_flood/lines_per_s/seconds")
        ->Args({50000, 60})
        ->Args({100000, 10})
        ->Args({200000, 10})
        ->Args({400000, 10})
        ->Args({800000, 10})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "--feed") == 0)
        return feed(atoi(argv[2]), atol(argv[3]), atof(argv[4]));
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return 1;
    self[n] = '\0';
    gProgram = self;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
