// A secure backup as the user waits for it: from the request property to
// the status the daemon reports to the (fake) controlling service, with the
// daemon running as a process on a real folder shape, beside the anchors in
// the same run, alternating with them: `zip -r -e -P` of the same folder and
// a bare one-thread zlib deflate of the same bytes. Run with 4 and with 8
// processors; the peak resident memory of the daemon is reported too. The
// anchors run at the background priority of the daemon's compressing
// workers, so a busy machine slows both sides alike.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "bench/support/cpu_limit.h"
#include "bench/support/daemon_bench.h"
#include "bench/support/daemon_root.h"
#include "host/cpus.h"
#include "host/properties.h"
#include "service/transaction_codes.h"
#include "tests/support/daemon_process.h"
#include "tests/support/fake_peer.h"

namespace {

constexpr char kPassword[] = "bench-Password-1";
constexpr char kRequest[] = "persist.sys.vd.zq_backup_secure";
const std::string kSecureFolder = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data";
constexpr double kPeakTargetMiB = 64.0;
constexpr size_t kMiB = 1024 * 1024;

const std::string& root() {
    return vdbench::daemonRoot("35");  // secure mode
}

void mkdirs(const std::string& hostPath) {
    std::string cmd = "mkdir -p '" + hostPath + "'";
    if (system(cmd.c_str()) != 0)
        abort();
}

// The logs of a device's modules below the secure folder: rotated logcat
// and radio logs of several MiB, and many small traces, 300 MiB in 2,006
// files.
std::string treeCorpus() {
    static const std::string folder = [] {
        std::string f = root() + "/sdcard/corpus_tree";
        mkdirs(f + "/logcat");
        for (int i = 0; i < 10; ++i) {
            std::string name = f + "/logcat/logcat_main.log" + (i ? "." + std::to_string(i) : "");
            vdbench::writeLogFile(name, 8 * kMiB, 100 + i);
        }
        mkdirs(f + "/radio");
        for (int i = 0; i < 16; ++i)
            vdbench::writeLogFile(f + "/radio/radio_" + std::to_string(i) + ".log", 6 * kMiB,
                                  200 + i);
        const char* small[] = {"anr", "tombstones", "dropbox", "wlan", "bt/hci", "kernel"};
        int n = 0;
        for (int i = 0; i < 1980; ++i) {
            std::string dir = f + "/" + small[i % 6] + "/session_" + std::to_string(i % 30);
            if (i < 180)
                mkdirs(dir);
            vdbench::writeLogFile(dir + "/trace_" + std::to_string(n++) + ".txt",
                                  (16 + (i * 37) % 97) * 1024, 300 + i);
        }
        return f;
    }();
    return folder;
}

// One log of 300 MiB.
std::string singleCorpus() {
    static const std::string folder = [] {
        std::string f = root() + "/sdcard/corpus_single";
        mkdirs(f);
        vdbench::writeLogFile(f + "/logcat_main.log", 300 * kMiB, 7);
        return f;
    }();
    return folder;
}

// Every regular file below a host folder.
void forEachFile(const std::string& folder, const std::function<void(const std::string&)>& f) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            forEachFile(path, f);
        else if (S_ISREG(st.st_mode))
            f(path);
    }
    closedir(dir);
}

// Each file read and deflated once, on the calling thread.
double deflateEach(const std::string& folder) {
    auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> in(256 * 1024), out(256 * 1024);
    forEachFile(folder, [&](const std::string& path) {
        FILE* file = fopen(path.c_str(), "rb");
        if (file == nullptr)
            return;
        z_stream s{};
        deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        size_t got;
        int flush = Z_NO_FLUSH;
        do {
            got = fread(in.data(), 1, in.size(), file);
            flush = got < in.size() ? Z_FINISH : Z_NO_FLUSH;
            s.next_in = in.data();
            s.avail_in = static_cast<uInt>(got);
            do {
                s.next_out = out.data();
                s.avail_out = static_cast<uInt>(out.size());
                deflate(&s, flush);
            } while (s.avail_out == 0);
        } while (flush != Z_FINISH);
        deflateEnd(&s);
        fclose(file);
    });
    return vdbench::secondsSince(start);
}

// The bare anchor, on one thread at background priority.
double deflateAll(const std::string& folder) {
    double seconds = -1;
    std::thread worker([&] {
        host::lowerThreadPriority();
        seconds = deflateEach(folder);
    });
    worker.join();
    return seconds;
}

off_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The anchor a person would use: zip with the traditional encryption.
double zipAll(const std::string& secureParent, off_t& size) {
    std::string out = root() + "/anchor.zip";
    unlink(out.c_str());
    std::string cmd = "cd '" + secureParent + "' && nice -n 10 zip -r -e -q -P '" + kPassword +
                      "' '" + out + "' log_data";
    auto start = std::chrono::steady_clock::now();
    int rc = system(cmd.c_str());
    double seconds = vdbench::secondsSince(start);
    size = fileSize(out);
    unlink(out.c_str());
    return rc == 0 ? seconds : -1;
}

class Backups {
  public:
    explicit Backups(benchmark::State& state) : state_(state) {}

    bool start() {
        if (!peer_.start())
            return false;
        peer_.setSecurePassword(kPassword);
        vdtest::DaemonOptions options;
        options.root = root();
        options.timeScale = "0.002";  // the 30-second poll becomes 60 ms
        daemon_ = std::make_unique<vdtest::DaemonProcess>(options);
        if (!daemon_->start() || !peer_.waitForRequest(vdcode::waitForResponse, 1)) {
            state_.SkipWithError("the daemon did not start");
            return false;
        }
        idleKiB_ = vdbench::residentKiB(daemon_->pid());
        return true;
    }

    // One request to its reported status; -1 when it failed.
    double backup(off_t& size) {
        size_t before = peer_.count(vdcode::updateBackupLogStatus);
        auto start = std::chrono::steady_clock::now();
        property_set(kRequest, "true");
        if (!peer_.waitForRequest(vdcode::updateBackupLogStatus, before + 1,
                                  std::chrono::seconds(300))) {
            return -1;
        }
        double seconds = vdbench::secondsSince(start);
        vdtest::RequestReader status(peer_.request(vdcode::updateBackupLogStatus, before));
        int code = status.int32();
        std::string result = status.string16();
        std::string archive = status.string16();
        daemon_->waitFor([] {
            char value[PROPERTY_VALUE_MAX];
            property_get(kRequest, value, "");
            return std::string(value) == "false";
        });
        size = fileSize(root() + archive);
        unlink((root() + archive).c_str());
        return code == 0 && result == "SUCCESS" ? seconds : -1;
    }

    double peakAboveIdleMiB() const {
        return static_cast<double>(vdbench::peakResidentKiB(daemon_->pid()) - idleKiB_) / 1024.0;
    }

  private:
    benchmark::State& state_;
    vdtest::FakePeer peer_;
    std::unique_ptr<vdtest::DaemonProcess> daemon_;
    long idleKiB_ = 0;
};

// Puts `corpus` at the secure folder for the time of a benchmark.
class CorpusInPlace {
  public:
    explicit CorpusInPlace(const std::string& corpus) : corpus_(corpus) {
        std::string secure = root() + kSecureFolder;
        mkdirs(secure.substr(0, secure.rfind('/')));
        rmdir(secure.c_str());
        ok_ = rename(corpus_.c_str(), secure.c_str()) == 0;
    }
    ~CorpusInPlace() {
        if (ok_)
            rename((root() + kSecureFolder).c_str(), corpus_.c_str());
    }
    bool ok() const { return ok_; }

  private:
    std::string corpus_;
    bool ok_ = false;
};

const std::string& treeFolder() {
    static const std::string f = treeCorpus();
    return f;
}
const std::string& singleFolder() {
    static const std::string f = singleCorpus();
    return f;
}

// The targets: a tree at most 0.35x zip's time with 4 processors and 0.2x
// with 8 or more; one large file at most 0.4x with 4. None (0) with fewer.
double treeTarget(unsigned cpus) {
    return cpus >= 8 ? 0.2 : cpus >= 4 ? 0.35 : 0;
}
double singleTarget(unsigned cpus) {
    return cpus >= 4 ? 0.4 : 0;
}

void BM_Backup(benchmark::State& state, const std::string& (*corpus)(),
               double (*targetFor)(unsigned)) {
    // Built before the processors are narrowed.
    const std::string folder = corpus();
    vdbench::CpuLimit cpus(static_cast<unsigned>(state.range(0)));
    CorpusInPlace place(folder);
    Backups backups(state);
    if (!place.ok() || !backups.start()) {
        state.SkipWithError("could not set up the backup");
        return;
    }
    const std::string secure = root() + kSecureFolder;
    off_t size = 0, zipSize = 0;
    // Warm-up: the page cache holds the corpus for both sides.
    if (backups.backup(size) < 0 || zipAll(secure.substr(0, secure.rfind('/')), zipSize) < 0) {
        state.SkipWithError("a warm-up backup failed");
        return;
    }
    double ours = 0, zip = 0, bare = 0;
    for (auto _ : state) {
        double z = zipAll(secure.substr(0, secure.rfind('/')), zipSize);
        double b = deflateAll(secure);
        double v = backups.backup(size);
        if (v < 0 || z < 0) {
            state.SkipWithError("a backup failed");
            return;
        }
        state.SetIterationTime(v);
        ours += v;
        zip += z;
        bare += b;
    }
    state.counters["cpus"] = cpus.count();
    if (targetFor(cpus.count()) > 0)
        state.counters["target"] = targetFor(cpus.count());
    state.counters["ratio"] = ours / zip;
    state.counters["ratio:bare_deflate"] = ours / bare;
    state.counters["zip_s"] = zip / static_cast<double>(state.iterations());
    state.counters["size_vs_zip"] = static_cast<double>(size) / static_cast<double>(zipSize);
    double peak = backups.peakAboveIdleMiB();
    state.counters["peak_MiB"] = peak;
    state.counters["ratio:peak_memory"] = peak / kPeakTargetMiB;
    state.counters["target:peak_memory"] = 1.0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Backup, tree_300MiB_2006_files, &treeFolder, &treeTarget)
        ->Name("backup/tree_300MiB_2006_files/cpus")
        ->Arg(4)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Backup, tree_300MiB_2006_files_8, &treeFolder, &treeTarget)
        ->Name("backup/tree_300MiB_2006_files/cpus")
        ->Arg(8)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Backup, single_300MiB_file, &singleFolder, &singleTarget)
        ->Name("backup/single_300MiB_file/cpus")
        ->Arg(4)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
