// Killed at any moment, the daemon and vd_service leave nothing that looks
// whole but is not. Each writer is killed with SIGKILL at random moments,
// round after round: right after each kill every file it writes is an old or
// a new whole version and every archive present tests whole with unzip;
// after the restart no file in the making is left (each removed with its log
// line) and nothing answered as done is lost.
//
// By hand, for longer runs: VESTRAD_CRASH_ROUNDS (rounds per writer; 8 to
// 20 by default, a few seconds each), VESTRAD_CRASH_SEED (default 1; "time" for a new seed each
// run) and VESTRAD_CRASH_SECONDS (the bound per writer, default 60 s: a writer stops there even
// with rounds left). Each test prints its seed and what it ran.
#include <gtest/gtest.h>
#include <jansson.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "service/transaction_codes.h"
#include "tests/support/control_e2e_fixture.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/fake_peer.h"
#include "tests/support/inotify_probe.h"
#include "tests/support/process_runner.h"
#include "tests/support/status_reports.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const char kPassword[] = "crash-password";
const std::string kTarvik = "/sdcard/Tarvik/";
const std::string kSecure = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
const std::string kCard = "/storage/1A2B-3C4D/";
const std::string kConfig = kTarvik + "config.json";
const std::string kCardConfig = kCard + "Tarvik/config.json";
const std::string kSecureConfig = kSecure + "config.json";
const std::string kStateFile = "/enterprise/tarvik/isZqRunning.txt";
const std::string kWlanSource = "/data/misc/wifi/brelix.txt";
const std::string kWlanCopy = kTarvik + "brelix/brelix.txt";
// The folders the daemon writes in these tests.
const std::vector<std::string> kWritten = {kTarvik, kTarvik + "brelix/", kSecure, kCard + "Tarvik/",
                                           "/enterprise/tarvik/"};

long environmentNumber(const char* name, long fallback) {
    const char* text = getenv(name);
    return text != nullptr && *text != '\0' ? strtol(text, nullptr, 10) : fallback;
}

// The rounds of one writer: how many, the random moments of the kills, and
// the time bound.
class Rounds {
  public:
    // `rounds` unless VESTRAD_CRASH_ROUNDS says otherwise.
    Rounds(const char* writer, int rounds)
        : writer_(writer),
          rounds_(environmentNumber("VESTRAD_CRASH_ROUNDS", rounds)),
          budget_(std::chrono::seconds(environmentNumber("VESTRAD_CRASH_SECONDS", 60))),
          start_(Clock::now()) {
        const char* seed = getenv("VESTRAD_CRASH_SEED");
        if (seed != nullptr && std::string(seed) == "time")
            seed_ = static_cast<uint64_t>(
                    std::chrono::system_clock::now().time_since_epoch().count());
        else
            seed_ = static_cast<uint64_t>(environmentNumber("VESTRAD_CRASH_SEED", 1));
        dice_.seed(seed_ ^ std::hash<std::string>()(writer_));
        printf("crash test %s: seed %llu\n", writer, static_cast<unsigned long long>(seed_));
    }
    ~Rounds() {
        double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        printf("crash test %s: %d rounds, %d kills left a file in the making, %.1f s\n",
               writer_.c_str(), done_, inWindow_, seconds);
    }
    // False once the rounds are done or the time is up.
    bool next() {
        if (done_ >= rounds_ || ::testing::Test::HasFatalFailure())
            return false;
        if (Clock::now() - start_ >= budget_) {
            printf("crash test %s: time bound reached\n", writer_.c_str());
            return false;
        }
        ++done_;
        return true;
    }
    int round() const { return done_; }
    // A moment in [0, window).
    microseconds moment(microseconds window) {
        std::uniform_int_distribution<long long> pick(0,
                                                      std::max<long long>(window.count(), 1) - 1);
        return microseconds(pick(dice_));
    }
    // Counts a kill that left a file in the making behind.
    void leftSomething() { ++inWindow_; }

  private:
    std::string writer_;
    int rounds_;
    std::chrono::seconds budget_;
    Clock::time_point start_;
    uint64_t seed_ = 1;
    std::mt19937_64 dice_;
    int done_ = 0;
    int inWindow_ = 0;
};

// Bytes no compressor shrinks, the same for the same seed.
std::string noise(size_t size, uint32_t seed) {
    std::mt19937 dice(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(dice());
    return bytes;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// unzip -t: every entry opens and its CRC matches (with the password when
// encrypted).
bool testsWhole(const std::string& hostPath, const std::string& password = "") {
    std::vector<std::string> argv = {"/usr/bin/unzip", "-tqq"};
    if (!password.empty())
        argv.insert(argv.end(), {"-P", password});
    argv.push_back(hostPath);
    vdtest::ProcessResult result = vdtest::runProcess(argv);
    if (result.status != 0)
        ADD_FAILURE() << hostPath << ": " << result.out << result.err;
    return result.status == 0;
}

// A JSON document, whole: it parses to the end.
bool parsesWhole(const std::string& text) {
    json_error_t error;
    json_t* json = json_loadb(text.data(), text.size(), 0, &error);
    bool whole = json_is_object(json);
    json_decref(json);
    return whole;
}

// The number of the marker "m<n>-p..." in a text; -1 when there is none.
long markerOf(const std::string& text) {
    for (size_t at = text.find("\"m"); at != std::string::npos; at = text.find("\"m", at + 1)) {
        size_t digits = at + 2;
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end > digits && text.compare(end, 2, "-p") == 0)
            return strtol(text.c_str() + digits, nullptr, 10);
    }
    return -1;
}

// `text` with its marker replaced by marker `n`, padded so that the files
// take a few pages.
std::string withMarker(const std::string& text, long n) {
    size_t at = text.find("\"m" + std::to_string(markerOf(text)) + "-p");
    size_t end = text.find('"', at + 1);
    return text.substr(0, at + 1) + "m" + std::to_string(n) + "-" + std::string(3000, 'p') +
           text.substr(end);
}

// Runs `step` again and again on a thread of its own until stopped.
class Driver {
  public:
    explicit Driver(std::function<void(const std::atomic<bool>&)> step)
        : thread_([this, step] {
              while (!stop_)
                  step(stop_);
          }) {}
    ~Driver() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What every crash test checks on its device root.
template <class Fixture>
class CrashChecks : public Fixture {
  protected:
    // Device paths of the files in the making in the folders written.
    std::vector<std::string> inTheMaking() const {
        std::vector<std::string> found;
        for (const std::string& folder : kWritten) {
            for (const std::string& name : this->filesIn(folder)) {
                if (startsWith(name, ".vd-tmp-"))
                    found.push_back(folder + name);
            }
        }
        return found;
    }
    // After a restart: the files in the making the killed daemon `left` are
    // gone, each named in the log.
    void expectRemoved(const std::vector<std::string>& left, Rounds& rounds) const {
        if (!left.empty())
            rounds.leftSomething();
        for (const std::string& path : left) {
            EXPECT_FALSE(this->exists(path)) << path;
            EXPECT_TRUE(this->logHas(
                    "I vestrad: Removed an unfinished file left by an earlier run: " + path + "\n"))
                    << path;
        }
    }
    // The names in `folder` that begin with `prefix`, as device paths.
    std::vector<std::string> named(const std::string& folder, const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& name : this->filesIn(folder)) {
            if (startsWith(name, prefix))
                found.push_back(folder + name);
        }
        return found;
    }
    void TearDown() override {
        this->daemon_.reset();  // before its files go
        Fixture::TearDown();
    }
};

class CrashTest : public CrashChecks<vdtest::DaemonE2eTest> {
  protected:
    // Waits until the daemon's poll count passes `polls`, or `stop` is set.
    bool polledAfter(size_t polls, const std::atomic<bool>& stop) {
        while (!stop) {
            if (peer_.waitForRequest(vdcode::waitForResponse, polls + 1, milliseconds(20)))
                return true;
        }
        return false;
    }
    // Waits until the daemon has cleared the request it answered last (it
    // reports first, then clears): a request set before would be lost.
    void awaitCleared(const char* property) {
        EXPECT_TRUE(vdtest::eventually([&] { return this->property(property) != "true"; }))
                << daemon_->log();
    }
    // Kills the daemon, as the low-memory killer or a power cut would.
    void kill() { daemon_->kill(SIGKILL); }
    // Starts the daemon again and checks what the killed one left.
    void restart(Rounds& rounds) {
        std::vector<std::string> left = inTheMaking();
        // A command queued and never taken is carried out by the new daemon
        // first: the round is over once it is.
        bool queued = peer_.pendingCommands() > 0;
        size_t polls = peer_.count(vdcode::waitForResponse);
        boot();
        if (queued) {
            EXPECT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, polls + 2)) << daemon_->log();
        }
        expectRemoved(left, rounds);
    }
};

TEST_F(CrashTest, ConfigurationFileAndItsCopies) {
    vdtest::installPlugin(root_, "lib_vd_logcat.so");
    vdtest::writeFixtureScript(root_, "LogcatModule string Marker=m0-p\n");
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");  // secure mode: the secure copy too
    insertCard();
    peer_.setUserValidToDeploy(1);
    boot();
    const std::vector<std::string> files = {kConfig, kCardConfig, kSecureConfig};
    ASSERT_TRUE(vdtest::eventually([&] {
        return std::all_of(files.begin(), files.end(),
                           [&](const std::string& f) { return markerOf(readFile(f)) == 0; });
    })) << daemon_->log();

    Rounds rounds("config", 20);
    long next = 1;
    while (rounds.next()) {
        SCOPED_TRACE(rounds.round());
        long before = markerOf(readFile(kConfig));
        std::string base = lastSentDocument();
        std::atomic<long> answered{before};
        {
            // Every change is set, written with its copies and answered
            // (the daemon's next poll) before the next one is asked for.
            Driver driver([&](const std::atomic<bool>& stop) {
                long n = next;
                peer_.setConfig(withMarker(base, n));
                size_t polls = peer_.count(vdcode::waitForResponse);
                peer_.queueCommand("config_set:");
                if (polledAfter(polls, stop)) {
                    answered = n;
                    ++next;
                }
            });
            std::this_thread::sleep_for(rounds.moment(milliseconds(400)));
            kill();
        }
        bool queued = peer_.pendingCommands() > 0;
        for (const std::string& file : files) {
            std::string text = readFile(file);
            EXPECT_TRUE(parsesWhole(text)) << file << ": " << text.size() << " bytes";
            long marker = markerOf(text);
            EXPECT_TRUE(marker == answered || marker == answered + 1)
                    << file << " holds change " << marker << ", change " << answered
                    << " was answered";
        }
        restart(rounds);
        if (queued)
            ++next;  // the change asked for and never taken was carried out then
        // A whole file loads as it is: nothing was judged broken.
        EXPECT_FALSE(exists(kConfig + ".bad"));
        EXPECT_FALSE(exists(kCardConfig + ".bad"));
        EXPECT_GE(markerOf(readFile(kConfig)), answered.load());
    }
}

TEST_F(CrashTest, RunningStateFileAndWlanCopy) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    auto source = [](int round) {
        return "round " + std::to_string(round) + "\n" +
               noise(2 << 20, static_cast<uint32_t>(round));
    };
    writeFile(kWlanSource, source(0));
    boot();

    Rounds rounds("state", 12);
    int copied = -1;  // the round whose WLAN log the copy holds; -1: none yet
    while (rounds.next()) {
        SCOPED_TRACE(rounds.round());
        int round = rounds.round();
        writeFile(kWlanSource, source(round));
        std::atomic<int> stopsAnswered{0};
        {
            // Start and stop in turn; every stop hands the WLAN log over.
            std::atomic<int> turn{0};
            Driver driver([&](const std::atomic<bool>& stop) {
                bool stopping = turn % 2 == 1;
                size_t polls = peer_.count(vdcode::waitForResponse);
                peer_.queueCommand(stopping ? "stop:" : "start:");
                if (polledAfter(polls, stop)) {
                    ++turn;
                    if (stopping)
                        ++stopsAnswered;
                }
            });
            std::this_thread::sleep_for(rounds.moment(milliseconds(500)));
            kill();
        }
        std::string state = readFile(kStateFile);
        EXPECT_TRUE(state == "isTarvikRunning:true\n" || state == "isTarvikRunning:false\n" ||
                    (state.empty() && !exists(kStateFile)))
                << "\"" << state << "\"";
        std::string copy = readFile(kWlanCopy);
        bool old = copied >= 0 ? copy == source(copied) : !exists(kWlanCopy);
        bool fresh = copy == source(round);
        EXPECT_TRUE(old || fresh) << "the copy holds " << copy.size() << " bytes of "
                                  << copy.substr(0, copy.find('\n'));
        if (stopsAnswered > 0) {
            EXPECT_TRUE(fresh) << "a stop was answered, its copy must be there";
        }
        if (fresh)
            copied = round;
        restart(rounds);
        if (readFile(kWlanCopy) == source(round))
            copied = round;  // a stop left queued was carried out at the restart
    }
}

TEST_F(CrashTest, BugReportCopy) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    // The tool makes a real archive and notes each report it made.
    writeFile("/data/crash/report.bin", noise(8 << 20, 7));
    vdtest::ProcessResult zipped = vdtest::runProcess({"/usr/bin/zip", "-q", "-0", "-j",
                                                       hostPath("/data/crash/report.zip"),
                                                       hostPath("/data/crash/report.bin")});
    ASSERT_EQ(zipped.status, 0) << zipped.err;
    const std::string report = readFile("/data/crash/report.zip");
    const std::string folder = "/data/user_de/0/com.android.shell/files/bugreports";
    writeFile("/system/bin/bugreportz",
              "#!/bin/sh\nn=$(date +%s%N)\nmkdir -p \"." + folder +
                      "\"\ncp ./data/crash/report.zip \"." + folder +
                      "/bugreport-crash-$n.zip\"\necho $n >> ./data/crash/made\necho \"OK:" +
                      folder + "/bugreport-crash-$n.zip\"\n");
    ASSERT_EQ(chmod(hostPath("/system/bin/bugreportz").c_str(), 0755), 0);
    auto made = [&] {
        std::string text = readFile("/data/crash/made");
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    boot();

    // One report uninterrupted: how long the copy and its report take.
    auto serve = [&](size_t before) {
        awaitCleared("persist.sys.vd.zq_bugreport");
        setProperty("persist.sys.vd.zq_bugreport", "true");
        return vdtest::eventually([&] { return made() > before; });
    };
    size_t statuses = peer_.count(vdcode::updateZqBugreportStatus);
    ASSERT_TRUE(serve(made()));
    auto began = Clock::now();
    ASSERT_TRUE(peer_.waitForRequest(vdcode::updateZqBugreportStatus, statuses + 1));
    auto window = std::chrono::duration_cast<microseconds>((Clock::now() - began) * 3 / 2);
    for (const std::string& path : named(kTarvik, "ZqBugreport-"))
        ::remove(hostPath(path).c_str());

    Rounds rounds("bugreport", 10);
    while (rounds.next()) {
        SCOPED_TRACE(rounds.round());
        statuses = peer_.count(vdcode::updateZqBugreportStatus);
        ASSERT_TRUE(serve(made())) << daemon_->log();
        std::this_thread::sleep_for(rounds.moment(window));
        kill();
        std::vector<std::string> copies = named(kTarvik, "ZqBugreport-");
        for (const std::string& copy : copies) {
            EXPECT_TRUE(readFile(copy) == report) << copy << " is not the whole report";
            testsWhole(hostPath(copy));
        }
        std::vector<vdtest::StatusReport> reports =
                vdtest::statusReports(peer_, vdcode::updateZqBugreportStatus);
        if (reports.size() > statuses) {
            EXPECT_EQ(reports.back().status, 0) << reports.back().result;
            EXPECT_EQ(copies.size(), 1u) << "the report answered is there";
        }
        for (const std::string& copy : copies)
            ::remove(hostPath(copy).c_str());
        for (const std::string& name : filesIn(folder))
            ::remove(hostPath(folder + "/" + name).c_str());
        restart(rounds);
    }
}

TEST_F(CrashTest, Backup) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    peer_.setSecurePassword(kPassword);
    for (int i = 0; i < 8; ++i)
        writeFile(kSecure + "logs/part" + std::to_string(i) + ".log",
                  noise(1 << 20, static_cast<uint32_t>(i)));
    writeFile(kSecure + "main.log", "main log\n");
    boot();

    auto passwords = [&] { return peer_.count(vdcode::returnSecurePassword); };
    // One backup uninterrupted: how long the archive takes.
    size_t asked = passwords();
    size_t statuses = peer_.count(vdcode::updateBackupLogStatus);
    setProperty("persist.sys.vd.zq_backup_secure", "true");
    ASSERT_TRUE(peer_.waitForRequest(vdcode::returnSecurePassword, asked + 1, milliseconds(20000)));
    auto began = Clock::now();
    ASSERT_TRUE(
            peer_.waitForRequest(vdcode::updateBackupLogStatus, statuses + 1, milliseconds(20000)));
    auto window = std::chrono::duration_cast<microseconds>((Clock::now() - began) * 3 / 2);

    Rounds rounds("backup", 10);
    while (rounds.next()) {
        SCOPED_TRACE(rounds.round());
        // A request the killed daemon left is taken up again by the new one;
        // this round's comes after it.
        awaitCleared("persist.sys.vd.zq_backup_secure");
        asked = passwords();
        setProperty("persist.sys.vd.zq_backup_secure", "true");
        ASSERT_TRUE(
                peer_.waitForRequest(vdcode::returnSecurePassword, asked + 1, milliseconds(20000)))
                << daemon_->log();
        std::this_thread::sleep_for(rounds.moment(window));
        kill();
        for (const std::string& archive : named(kTarvik, "SecureBackup"))
            testsWhole(hostPath(archive), kPassword);
        for (const vdtest::StatusReport& s :
             vdtest::statusReports(peer_, vdcode::updateBackupLogStatus)) {
            EXPECT_EQ(s.status, 0) << s.result;
            if (s.status == 0) {
                EXPECT_TRUE(exists(s.detail)) << "answered, so it is there: " << s.detail;
            }
        }
        // The answered archives have been checked: room for the next ones.
        for (const std::string& archive : named(kTarvik, "SecureBackup"))
            ::remove(hostPath(archive).c_str());
        peer_.clearRequests();
        restart(rounds);
    }
}

class ServiceCrashTest : public CrashChecks<vdtest::ControlE2eTest> {
  protected:
    std::string filterOf(long n) { return "crash" + std::to_string(n) + ":I *:S"; }
    // The whole history, reads included.
    std::vector<json_t*> history(json_t*& document) {
        vdtest::ProcessResult r = vdctl({"history", "--all", "--json", "-n", "100000"});
        EXPECT_EQ(r.status, 0) << r.err;
        document = json_loads(r.out.c_str(), 0, nullptr);
        std::vector<json_t*> entries;
        size_t i;
        json_t* entry;
        json_array_foreach(json_object_get(document, "entries"), i, entry) entries.push_back(entry);
        return entries;
    }
    size_t pendingEntries() {
        json_t* document = nullptr;
        size_t pending = 0;
        for (json_t* e : history(document)) {
            const char* outcome = json_string_value(json_object_get(e, "outcome"));
            pending += outcome != nullptr && std::string(outcome) == "pending" ? 1 : 0;
        }
        bool read = document != nullptr;
        json_decref(document);
        return read ? pending : 1;
    }
    // SQLite's own check of the whole file, as a killed service left it.
    void expectDatabaseWhole() {
        if (access("/usr/bin/python3", X_OK) != 0)
            return;
        vdtest::ProcessResult r = vdtest::runProcess(
                {"/usr/bin/python3", "-c",
                 "import sqlite3, sys\n"
                 "print(sqlite3.connect(sys.argv[1]).execute('pragma integrity_check')"
                 ".fetchone()[0])",
                 hostPath("/data/vd_service/vd_service.db")});
        EXPECT_EQ(r.out, "ok\n") << r.err;
    }
};

TEST_F(ServiceCrashTest, HistoryAndTheCommandsItAnswersFor) {
    ASSERT_NO_FATAL_FAILURE(startBoth());
    Rounds rounds("history", 8);
    long next = 1;
    long lastAnswered = 0;
    while (rounds.next()) {
        SCOPED_TRACE(rounds.round());
        // The service and the daemon are killed in turn.
        bool service = rounds.round() % 2 == 1;
        // The changes answered done in this round (the history keeps the
        // newest entries only).
        std::vector<long> answered;
        std::vector<std::string> refused;
        {
            Driver driver([&](const std::atomic<bool>&) {
                long n = next++;
                vdtest::ProcessResult r = vdctl(
                        {"set", "LogcatModule", "Main log filter", filterOf(n), "--timeout", "30"});
                if (r.status == 0)
                    answered.push_back(n);
                else
                    refused.push_back(filterOf(n) + ": " + r.err);
            });
            std::this_thread::sleep_for(rounds.moment(milliseconds(1500)));
            if (service) {
                service_->kill(SIGKILL);
                driver.stop();
                expectDatabaseWhole();
                ASSERT_NO_FATAL_FAILURE(startService());
            } else {
                daemon_->kill(SIGKILL);
                std::vector<std::string> left = inTheMaking();
                // The change the killed daemon took goes to the next one.
                ASSERT_NO_FATAL_FAILURE(startDaemon());
                expectRemoved(left, rounds);
                driver.stop();
            }
        }
        // A change the killed daemon took is carried out by the next one:
        // only a killed service fails the changes it was answering for.
        if (!service) {
            EXPECT_EQ(refused, std::vector<std::string>{});
        }
        // Nothing stays pending: what was lost is carried out again or failed.
        ASSERT_TRUE(
                vdtest::eventually([&] { return pendingEntries() == 0; }, std::chrono::seconds(60)))
                << readFile("/vd_service.stderr");
        json_t* document = nullptr;
        std::vector<json_t*> entries = history(document);
        for (long n : answered) {
            bool done = false;
            for (json_t* e : entries) {
                const char* value =
                        json_string_value(json_object_get(json_object_get(e, "request"), "value"));
                const char* outcome = json_string_value(json_object_get(e, "outcome"));
                done = done || (value != nullptr && value == filterOf(n) && outcome != nullptr &&
                                std::string(outcome) == "done");
            }
            EXPECT_TRUE(done) << "answered done: " << filterOf(n);
        }
        json_decref(document);
        if (!answered.empty())
            lastAnswered = answered.back();
        std::string config = readFile(kConfig);
        size_t at = config.find("\"crash");
        long held = at == std::string::npos ? 0 : strtol(config.c_str() + at + 6, nullptr, 10);
        EXPECT_GE(held, lastAnswered) << "the last change answered is in config.json";
    }
    EXPECT_GT(lastAnswered, 0) << "some changes went through";
}

}  // namespace
