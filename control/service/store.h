// The service's database: the device profile, the command queue, the
// daemon's last reports and the history, in one SQLite file below the device
// root. Every statement is prepared with bound parameters. Each write is its
// own transaction, committed and synced before the caller acknowledges
// anything, so neither a killed service nor a power cut loses what it has
// answered for. The file is checked when it is opened: a damaged one is
// refused, never rebuilt.
#pragma once

#include <stdint.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "base/thread_annotations.h"

struct sqlite3;

namespace vdservice {

struct QueuedCommand {
    int64_t id = 0;
    std::string text;     // the command text the daemon receives
    std::string payload;  // the document of "config_set:"; empty otherwise
    // A "config_set:" that changes named settings: they, as a JSON array of
    // changes, are given their values in the document the daemon has sent
    // last when it fetches this one. Empty: the payload replaces the whole.
    std::string settings;
    int deleteType = -1;  // the type of "delete_logs"; -1 otherwise
    // How many times a daemon was handed the command: one that ends while it
    // carries a command out takes it with it.
    int handovers = 0;
    int64_t historyId = 0;
    int64_t queuedMs = 0;
};

struct HistoryEntry {
    int64_t id = 0;
    int64_t timeMs = 0;
    std::string who;        // "vdctl", "console", "daemon", "vd_service"
    std::string operation;  // "start", "config set", "bugreport" ...
    std::string request;    // JSON object: the parameters asked for
    std::string changes;    // JSON array of changed settings; "[]" when none
    std::string answer;     // JSON object: what the daemon answered
    std::string outcome;    // "pending", "done", "failed", "timed out"
    int64_t finishedMs = 0;
};

struct Report {
    std::string value;  // JSON
    int64_t timeMs = 0;
};

class Store {
  public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens or creates the database at a host path (mode 0600, its journal
    // files too); false with `error` set.
    bool open(const std::string& hostPath, std::string& error) EXCLUDES(mutex_);

    std::map<std::string, std::string> profile() EXCLUDES(mutex_);
    bool setProfile(const std::string& key, const std::string& value) EXCLUDES(mutex_);

    std::map<std::string, Report> reports() EXCLUDES(mutex_);
    bool putReport(const std::string& key, const Report& report) EXCLUDES(mutex_);

    // Appends a command; its id (0 on failure) is set in `command`.
    bool enqueue(QueuedCommand& command) EXCLUDES(mutex_);
    bool setHandovers(int64_t id, int handovers) EXCLUDES(mutex_);
    bool removeCommand(int64_t id) EXCLUDES(mutex_);
    // The queue in order.
    std::vector<QueuedCommand> queue() EXCLUDES(mutex_);

    // Appends an entry; its id (0 on failure) is set in `entry`. Its
    // request and answer are kept to kMaxHistoryField bytes, its changes to
    // as many as fit in that; beyond, a text is cut and a note says what was
    // left out. The oldest entries go once there are more than the history
    // keeps (setHistoryKeep) or they hold more than kMaxHistoryBytes; one
    // still "pending" stays until it is finished.
    bool addHistory(HistoryEntry& entry) EXCLUDES(mutex_);
    // Rewrites changes, answer, outcome and finish time of an entry, within
    // the same bounds.
    bool updateHistory(const HistoryEntry& entry) EXCLUDES(mutex_);
    // The last `limit` entries, oldest first.
    std::vector<HistoryEntry> history(int limit) EXCLUDES(mutex_);
    // The same, of the entries before `beforeId` (0: all) whose operation is
    // none of `skipped`, and at most `maxBytes` of them in all: `truncated`
    // (when given) says that older ones were left out for it.
    std::vector<HistoryEntry> history(int limit, int64_t beforeId,
                                      const std::vector<std::string>& skipped,
                                      size_t maxBytes = kMaxHistoryAnswer,
                                      bool* truncated = nullptr) EXCLUDES(mutex_);
    // The number of entries the history keeps (at least 1); the history is
    // pruned to it, and to its size, at once, and a file with more than
    // kMaxFreeBytes unused is made small again.
    void setHistoryKeep(size_t entries) EXCLUDES(mutex_);

    static constexpr size_t kMaxHistoryField = 32 * 1024;
    static constexpr size_t kMaxHistoryBytes = 16u << 20;
    static constexpr size_t kMaxHistoryAnswer = 8u << 20;
    static constexpr size_t kDefaultHistoryKeep = 2000;
    static constexpr int64_t kMaxFreeBytes = 32 << 20;
    HistoryEntry historyEntry(int64_t id) EXCLUDES(mutex_);
    // The entries still "pending", oldest first.
    std::vector<HistoryEntry> pendingHistory() EXCLUDES(mutex_);
    // Counts every change of the history since the store was opened.
    uint64_t historyVersion() const { return historyVersion_.load(); }

    // The last error of the database, for a log line.
    std::string lastError() EXCLUDES(mutex_);

  private:
    bool exec(const char* sql) REQUIRES(mutex_);
    // A file of an older service has no column "settings" in its queue.
    bool addSettingsColumn() REQUIRES(mutex_);
    // Removes the oldest entries beyond the count, and beyond the size when
    // `bySize` or every kSizeCheckEvery entries.
    void pruneHistory(bool bySize) REQUIRES(mutex_);
    // The first problem PRAGMA quick_check finds; empty for a whole file.
    std::string quickCheck() REQUIRES(mutex_);

    vd::Mutex mutex_;
    sqlite3* db_ GUARDED_BY(mutex_) = nullptr;
    std::atomic<uint64_t> historyVersion_{0};
    size_t historyKeep_ GUARDED_BY(mutex_) = kDefaultHistoryKeep;
    size_t addedSincePrune_ GUARDED_BY(mutex_) = 0;
};

}  // namespace vdservice
