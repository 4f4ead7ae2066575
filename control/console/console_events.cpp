/*
 * Turns changes in the daemon's status, the store's history and the files on disk into server-sent
 * events for one client. serveEvents() looks at the three sources in rounds, compares them with
 * what it last saw and writes the differences as one text. The status goes out whole, while
 * history and files send only a version number. Files are compared through a single hash of their
 * paths, sizes and times. What a stream last saw is local to the call, which occupies its thread
 * for as long as the stream lasts.
 */
#include "control/console/console_events.h"

#include <chrono>
#include <functional>

#include "control/service/files_op.h"
#include "control/service/info_ops.h"
#include "control/service/log_files.h"

namespace vdconsole {

using vdcontrol::Json;
using vdservice::OpContext;
using vdservice::OpResult;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRound = std::chrono::seconds(1);
constexpr auto kFilesEvery = std::chrono::seconds(2);
constexpr auto kKeepAliveAfter = std::chrono::seconds(10);
// Bounds the folder walk alone: the archives are added after it and do not count towards it.
constexpr size_t kMaxFiles = 20000;

// statusOp() needs a Reply, but only its result is wanted here, so what it reports on the way is
// dropped.
class NoReply : public vdservice::Reply {
  public:
    void progress(const std::string&) override {}
    bool stream(const Json&) override { return true; }
    bool clientGone() override { return false; }
};

std::string statusText(vdservice::DaemonLink& link, vdservice::Store& store) {
    Json request = Json::object();
    NoReply reply;
    OpContext ctx(link, store, request, reply);
    return statusOp(ctx).result.dump();
}

// Changes whenever a listed file is added, removed, grows or is rewritten.
size_t filesSignature(const vdservice::DaemonView& view) {
    bool truncated = false;
    size_t hash = 0;
    std::hash<std::string> text;
    std::vector<vdservice::LogFile> files =
            vdservice::walkFolders(vdservice::downloadFolders(view), kMaxFiles, truncated);
    // The archives the daemon leaves outside the listed folders are listed too.
    for (vdservice::LogFile& archive : vdservice::archiveFiles())
        files.push_back(std::move(archive));
    for (const vdservice::LogFile& f : files) {
        // The order of the files counts too. From 0, a path hashing to 7 with size 10 and time 5
        // gives 7, then 7 * 31 + 10 = 227, then 7042; with size 11 it ends at 7073.
        hash = hash * 31 + text(f.path);
        hash = hash * 31 + static_cast<size_t>(f.size);
        hash = hash * 31 + static_cast<size_t>(f.mtimeMs);
    }
    return hash;
}

}  // namespace

std::string eventText(const std::string& name, const std::string& data) {
    // Data holds no line end: it is compact JSON.
    return "event: " + name + "\ndata: " + data + "\n\n";
}

void serveEvents(vdservice::DaemonLink& link, vdservice::Store& store,
                 const std::atomic<bool>& stopping,
                 const std::function<bool(const std::string&)>& write) {
    std::string lastStatus;
    uint64_t lastHistory = store.historyVersion();
    size_t lastFiles = filesSignature(link.view());
    // Counts this stream's own changes, so a new stream starts again at 1, while the history
    // version comes from the store.
    uint64_t filesVersion = 0;
    Clock::time_point lastWrite = Clock::now();
    Clock::time_point filesChecked = Clock::now();
    uint64_t seen = 0;
    bool first = true;
    while (!stopping.load() && !link.isShutdown()) {
        std::string out;
        std::string status = statusText(link, store);
        if (status != lastStatus) {
            out += eventText("status", status);
            lastStatus = status;
        }
        uint64_t history = store.historyVersion();
        if (history != lastHistory || first) {
            out += eventText("history", "{\"version\":" + std::to_string(history) + "}");
            lastHistory = history;
        }
        if (Clock::now() - filesChecked >= kFilesEvery || first) {
            size_t files = filesSignature(link.view());
            if (files != lastFiles || first) {
                out += eventText("files", "{\"version\":" + std::to_string(++filesVersion) + "}");
                lastFiles = files;
            }
            filesChecked = Clock::now();
        }
        first = false;
        // A line that begins with a colon is a comment to an event-stream client and triggers no
        // event there.
        if (out.empty() && Clock::now() - lastWrite >= kKeepAliveAfter)
            out = ": keep-alive\n\n";
        if (!out.empty()) {
            if (!write(out))
                return;
            lastWrite = Clock::now();
        }
        // The deadline bounds the wait, because changed files and `stopping` are only looked at
        // when the loop turns.
        seen = link.waitForChange(seen, Clock::now() + kRound);
    }
}

}  // namespace vdconsole
