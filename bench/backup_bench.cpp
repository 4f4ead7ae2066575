// A secure backup as the user waits for it: from the request property to
// the status the daemon reports to the (fake) controlling service, with the
// daemon running as a process on a real folder shape, beside the anchors in
// the same run, alternating with them: `zip -r -e -P` of the same folder, a
// bare one-thread zlib deflate and a bare one-thread libdeflate of the same
// bytes (at the archive's level). Run with 4 and with 15 processors; the
// peak resident memory of the daemon above its idle size, the
// archive's size against zip's, and what bounds the run are reported too:
//   * "cores" when the processors were busy (with this run or anything
//     else) for most of it and the workers came near the one-thread speed
//     each;
//   * "memory bandwidth" when they were busy but each worker was well below
//     the one-thread speed;
//   * "the encryption of one entry" when the cipher, which runs through an
//     entry's data in order, needed most of the time for the largest entry;
//   * otherwise "the walk and the writer".
// The anchors run at the background priority of the daemon's compressing
// workers, so a busy machine slows both sides alike.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <libdeflate.h>
#include <zlib.h>

#include "archive/block_deflate.h"
#include "archive/zip_crypto.h"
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

// Each file read and deflated whole by libdeflate at the archive's level,
// in pieces of the archive's size, on the calling thread.
double libdeflateEach(const std::string& folder) {
    auto start = std::chrono::steady_clock::now();
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(vd::kDeflateLevel);
    std::vector<unsigned char> in(512 * 1024);
    std::vector<unsigned char> out(libdeflate_deflate_compress_bound(compressor, in.size()));
    forEachFile(folder, [&](const std::string& path) {
        FILE* file = fopen(path.c_str(), "rb");
        if (file == nullptr)
            return;
        size_t got;
        while ((got = fread(in.data(), 1, in.size(), file)) > 0)
            libdeflate_deflate_compress(compressor, in.data(), got, out.data(), out.size());
        fclose(file);
    });
    libdeflate_free_compressor(compressor);
    return vdbench::secondsSince(start);
}

// A bare anchor, on one thread at background priority.
double onOneThread(double (*each)(const std::string&), const std::string& folder) {
    double seconds = -1;
    std::thread worker([&] {
        host::lowerThreadPriority();
        seconds = each(folder);
    });
    worker.join();
    return seconds;
}

// Bytes per second of the entry cipher on one thread.
double cipherSpeed() {
    std::vector<uint8_t> data(32 * kMiB, 0x5a);
    vd::ZipCipher cipher("bench");
    auto start = std::chrono::steady_clock::now();
    cipher.encrypt(data.data(), data.size());
    return static_cast<double>(data.size()) / vdbench::secondsSince(start);
}

// The size of the largest file below a host folder, and of them all.
void fileSizes(const std::string& folder, uint64_t& largest, uint64_t& total) {
    largest = total = 0;
    forEachFile(folder, [&](const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            return;
        largest = std::max<uint64_t>(largest, static_cast<uint64_t>(st.st_size));
        total += static_cast<uint64_t>(st.st_size);
    });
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
        options.timeScale = "0.0005";  // the 30-second poll becomes 15 ms
        daemon_ = std::make_unique<vdtest::DaemonProcess>(options);
        if (!daemon_->start() || !peer_.waitForRequest(vdcode::waitForResponse, 1)) {
            state_.SkipWithError("the daemon did not start");
            return false;
        }
        idleKiB_ = vdbench::residentKiB(daemon_->pid());
        return true;
    }

    // One request to its reported status; -1 when it failed. The daemon
    // builds the archive on its backup thread: its processor time meanwhile
    // is the archiving's.
    double backup(off_t& size) {
        size_t before = peer_.count(vdcode::updateBackupLogStatus);
        double cpuBefore = vdbench::cpuSeconds(daemon_->pid());
        auto start = std::chrono::steady_clock::now();
        property_set(kRequest, "true");
        if (!peer_.waitForRequest(vdcode::updateBackupLogStatus, before + 1,
                                  std::chrono::seconds(300))) {
            return -1;
        }
        double seconds = vdbench::secondsSince(start);
        cpu_ += vdbench::cpuSeconds(daemon_->pid()) - cpuBefore;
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
    // Processor seconds of the daemon during the backups so far.
    double cpuSeconds() const { return cpu_; }

  private:
    benchmark::State& state_;
    vdtest::FakePeer peer_;
    std::unique_ptr<vdtest::DaemonProcess> daemon_;
    long idleKiB_ = 0;
    double cpu_ = 0;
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

// The targets: a tree at most 0.06x zip's time and one large file 0.15x
// with 15 processors or more, either at most 0.25x with 4. None (0) with
// fewer.
double treeTarget(unsigned cpus) {
    return cpus >= 15 ? 0.06 : cpus >= 4 ? 0.25 : 0;
}
double singleTarget(unsigned cpus) {
    return cpus >= 15 ? 0.15 : cpus >= 4 ? 0.25 : 0;
}

// What bounded a run (see the top of this file). `busy`: share of the
// processors busy with anything; `own`: the share the backup used;
// `inflation`: its processor time over one thread's libdeflate time for the
// same bytes (stalls on memory count as processor time); `cipherShare`: the
// largest entry's encryption over the whole time.
std::string boundOf(double busy, double own, double inflation, double cipherShare) {
    char text[200];
    if (cipherShare >= 0.5) {
        snprintf(text, sizeof(text), "the encryption of one entry (%.0f%% of the time)",
                 100 * cipherShare);
    } else if (busy >= 0.8 && own < 0.6) {
        snprintf(text, sizeof(text), "cores, shared with other work (%.0f%% ours, %.0f%% busy)",
                 100 * own, 100 * busy);
    } else if (busy >= 0.8) {
        snprintf(text, sizeof(text), "%s (%.0f%% ours, %.1fx one thread's time per byte)",
                 inflation >= 1.8 ? "memory bandwidth" : "cores", 100 * own, inflation);
    } else {
        snprintf(text, sizeof(text), "the walk and the writer (processors %.0f%% busy)",
                 100 * busy);
    }
    return text;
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
    double cpuBefore = backups.cpuSeconds();
    double ours = 0, zip = 0, bare = 0, bareLibdeflate = 0, busy = 0;
    for (auto _ : state) {
        double z = zipAll(secure.substr(0, secure.rfind('/')), zipSize);
        double b = onOneThread(deflateEach, secure);
        double l = onOneThread(libdeflateEach, secure);
        vdbench::CpuBusy machine;
        double v = backups.backup(size);
        busy += machine.sinceStart();
        if (v < 0 || z < 0) {
            state.SkipWithError("a backup failed");
            return;
        }
        state.SetIterationTime(v);
        ours += v;
        zip += z;
        bare += b;
        bareLibdeflate += l;
    }
    const double n = static_cast<double>(state.iterations());
    uint64_t largest = 0, total = 0;
    fileSizes(secure, largest, total);
    // The cipher's time for the largest entry's deflated bytes.
    double packedShare =
            static_cast<double>(size) / static_cast<double>(std::max<uint64_t>(total, 1));
    double cipherSeconds = static_cast<double>(largest) * packedShare / cipherSpeed();
    const double cpu = (backups.cpuSeconds() - cpuBefore) / n;
    const double own = cpu / (ours / n) / cpus.count();
    const double inflation = cpu / (bareLibdeflate / n);
    state.counters["cpus"] = cpus.count();
    if (targetFor(cpus.count()) > 0)
        state.counters["target"] = targetFor(cpus.count());
    state.counters["ratio"] = ours / zip;
    state.counters["ratio:bare_zlib"] = ours / bare;
    state.counters["ratio:bare_libdeflate"] = ours / bareLibdeflate;
    state.counters["zip_s"] = zip / n;
    state.counters["ours_s"] = ours / n;
    state.counters["cpu_s"] = cpu;
    state.counters["ratio:size_vs_zip"] = static_cast<double>(size) / static_cast<double>(zipSize);
    state.counters["target:size_vs_zip"] = 1.0;
    double peak = backups.peakAboveIdleMiB();
    state.counters["peak_MiB"] = peak;
    state.counters["ratio:peak_memory"] = peak / kPeakTargetMiB;
    state.counters["target:peak_memory"] = 1.0;
    state.counters["busy"] = busy / n;
    state.counters["load"] = vdbench::loadAverage();
    state.SetLabel("bound=" + boundOf(busy / n, own, inflation, cipherSeconds / (ours / n)));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Backup, tree_300MiB_2006_files, &treeFolder, &treeTarget)
        ->Name("backup/tree_300MiB_2006_files/cpus")
        ->Arg(4)
        ->Arg(15)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Backup, single_300MiB_file, &singleFolder, &singleTarget)
        ->Name("backup/single_300MiB_file/cpus")
        ->Arg(4)
        ->Arg(15)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
