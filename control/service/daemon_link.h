// The service's side of its link with the daemon: everything the daemon
// reported, and the command queue that its blocking poll takes from.
//
// The binder calls the on...() reports and poll() on its connection threads;
// the operations queue commands, read the view and wait for changes. Every
// report is stored before it is answered, and the queue lives in the
// database, so a restarted service carries on where the killed one stopped.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <binder/Parcel.h>
#include <jansson.h>

#include "base/thread_annotations.h"
#include "control/common/config_document.h"
#include "control/service/change_turns.h"
#include "control/service/store.h"

namespace vdservice {

// One status report of the daemon (bug report, backup, deletion ...).
struct StatusReport {
    bool seen = false;
    int status = 0;
    std::string result;
    std::string detail;
    int64_t timeMs = 0;
    uint64_t seq = 0;  // the change that brought it (0: from an earlier run)
};

// Keys of DaemonView::statuses.
namespace status {
extern const char kBugreport[];
extern const char kBackup[];
extern const char kDeploy[];
extern const char kDeployUser[];
extern const char kDeleteLogs[];
extern const char kReset[];
extern const char kBtSnoop[];
}  // namespace status

struct DaemonView {
    int state = -1;  // -1: never reported
    int64_t stateMs = 0;
    std::vector<std::pair<std::string, std::string>> versions;  // in the order sent
    int64_t versionsMs = 0;
    std::string document;  // the last one sent
    int64_t documentMs = 0;
    uint64_t documentSeq = 0;
    std::string configErrors;  // the last report, a JSON object
    int64_t configErrorsMs = 0;
    int notifications = -1;  // -1: never reported
    int64_t notificationsMs = 0;
    std::map<std::string, StatusReport> statuses;
    int64_t lastContactMs = 0;  // last transaction of the daemon, this run
};

// The document the daemon sent last, parsed; empty when there is none or it
// is unreadable.
vdcontrol::Document lastDocument(const DaemonView& view);

// A command from queueing to the daemon's next poll, with what the daemon
// reported while it carried it out.
struct CommandTrack {
    enum Phase { Queued, Delivered, Done };
    QueuedCommand command;
    Phase phase = Queued;
    pid_t deliveredTo = 0;  // the daemon process carrying it out
    // Why a command that is Done was not carried out; empty when it was.
    std::string failure;
    uint64_t deliveredSeq = 0;
    uint64_t doneSeq = 0;
    std::vector<std::string> errorReports;  // sendConfigErrorMessage texts
    std::vector<int> states;
    std::vector<vdcontrol::SettingChange> changes;
    bool documentSent = false;
    // "config_set:" once the daemon fetched its document: what it was
    // handed, and the daemon's own document that was made on (the one it
    // had sent last). A change the daemon's newer document no longer fits
    // hands it that document unchanged; `refusal` says why.
    bool fetched = false;
    std::string fetchedOn;
    std::string handed;
    std::string refusal;
    StatusReport deleteStatus;
    StatusReport resetStatus;
};

// The states reported while the command was carried out, as a JSON array.
json_t* statesJson(const CommandTrack& track);
// The JSON answer of a track: states, error reports, statuses.
std::string trackAnswer(const CommandTrack& track);

class DaemonLink {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxHandovers = 3;

    explicit DaemonLink(Store& store);

    // Takes the reports and the queue from the database. A command handed to
    // a daemon and not yet followed by its next poll may not have run: it is
    // queued again (every command can safely run twice). A history entry left
    // "pending" by a killed service, with no command queued for it, is
    // closed as failed.
    void load() EXCLUDES(mutex_);
    // Releases every blocked poll and refuses new ones.
    void shutdown() EXCLUDES(mutex_);
    bool isShutdown() EXCLUDES(mutex_);

    // ---- the daemon's side (binder threads) ----
    // Blocks until a command is queued and answers it, or returns DEAD_OBJECT
    // when the caller went away first (the command stays queued). A poll
    // ends the command its caller was handed before; a poll from another
    // process means the daemon that took it ended without carrying it out:
    // it is handed over again, at most kMaxHandovers times in all, then
    // failed. `caller` is the polling process (0: unknown, taken as the one
    // handed the command).
    android::status_t poll(android::Parcel* reply, pid_t caller = 0) EXCLUDES(mutex_);
    // The document for receiveConfig: that of the "config_set:" being carried
    // out, else the one the daemon sent last. A change of named settings is
    // made on the daemon's last document then, so that what the daemon sent
    // by itself since the change read it (a file edit it loaded) is kept; a
    // whole document is handed as it is, when it still fits that one.
    std::string configForDaemon() EXCLUDES(mutex_);
    // The type of the "delete_logs" being carried out; -1 when none is.
    int deleteTypeForDaemon() EXCLUDES(mutex_);

    void onContact() EXCLUDES(mutex_);
    void onState(int state) EXCLUDES(mutex_);
    void onDocument(const std::string& text) EXCLUDES(mutex_);
    void onVersion(const std::string& name, const std::string& version) EXCLUDES(mutex_);
    void onConfigErrors(const std::string& text) EXCLUDES(mutex_);
    void onNotification(bool enabled) EXCLUDES(mutex_);
    void onStatus(const std::string& key, int status, const std::string& result,
                  const std::string& detail) EXCLUDES(mutex_);

    // ---- the operations' side ----
    // Stores and queues a command; false when the database refused it.
    bool queueCommand(QueuedCommand& command) EXCLUDES(mutex_);
    // Queues `text` unless the same text is already waiting.
    bool queueOnce(const std::string& text, const std::string& who) EXCLUDES(mutex_);
    // A copy of the command's track; false when it is unknown.
    bool track(int64_t id, CommandTrack& out) EXCLUDES(mutex_);
    DaemonView view() EXCLUDES(mutex_);
    bool polling() EXCLUDES(mutex_);
    // Commands not yet done, in order.
    std::vector<CommandTrack> pending() EXCLUDES(mutex_);
    // The current change count.
    uint64_t changes() EXCLUDES(mutex_);
    // Waits until the change count passes `seen` or `deadline` comes;
    // returns the change count.
    uint64_t waitForChange(uint64_t seen, Clock::time_point deadline) EXCLUDES(mutex_);

    // While an operation waits for a status report of `key`, the report is
    // its answer and makes no history entry of its own.
    void expectStatus(const std::string& key, bool expecting) EXCLUDES(mutex_);

    // Where the changes of the daemon's configuration wait for their turn.
    ChangeTurns& changeTurns() { return changeTurns_; }

  private:
    void changed() REQUIRES(mutex_);
    void persist(const std::string& key, const std::string& value, int64_t timeMs) REQUIRES(mutex_);
    void persistStatuses() REQUIRES(mutex_);
    // The command being carried out, or null.
    CommandTrack* delivered() REQUIRES(mutex_);
    // The daemon `caller` polls again: the command it took is over; one a
    // daemon that ended took is handed over again or failed.
    void finishDelivered(pid_t caller) REQUIRES(mutex_);
    // Ends a command that was not carried out, its history entry failed.
    void failCommand(CommandTrack& track, const std::string& why) REQUIRES(mutex_);
    // After a configuration change or a reset: the problems the daemon still
    // has, those of values it kept as they were asked.
    void keepOutstandingProblems(const CommandTrack& track) REQUIRES(mutex_);
    void daemonHistory(const std::string& operation, const std::string& changes,
                       const std::string& answer) REQUIRES(mutex_);
    void pruneDone() REQUIRES(mutex_);

    Store& store_;
    vd::Mutex mutex_;
    std::condition_variable_any changed_;
    uint64_t seq_ GUARDED_BY(mutex_) = 1;
    bool shutdown_ GUARDED_BY(mutex_) = false;
    int polls_ GUARDED_BY(mutex_) = 0;
    DaemonView view_ GUARDED_BY(mutex_);
    std::map<int64_t, CommandTrack> tracks_ GUARDED_BY(mutex_);
    std::map<std::string, int> expecting_ GUARDED_BY(mutex_);
    ChangeTurns changeTurns_;
};

// Milliseconds of the wall clock.
int64_t nowMs();

}  // namespace vdservice
