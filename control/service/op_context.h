// What every operation of the service works with: the request, the link to
// the daemon, the database, the client to report progress to, its deadline
// and its history entry; and the one routine that carries a command to the
// daemon and waits until the daemon has carried it out.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

#include "control/common/json_lines.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace vdservice {

// Where an operation's progress and streamed lines go.
class Reply {
  public:
    virtual ~Reply() = default;
    // A short text saying what is awaited now; sent when it changes.
    virtual void progress(const std::string& text) = 0;
    // Sends a message before the result (a batch of log lines); false when
    // the client is gone.
    virtual bool stream(const vdcontrol::Json& message) = 0;
    // True once the client has gone away.
    virtual bool clientGone() = 0;
};

// The outcome of an operation.
struct OpResult {
    enum Kind { Ok, Failed, TimedOut, Invalid };
    Kind kind = Ok;
    std::string error;  // one line, for every kind but Ok
    vdcontrol::Json result = vdcontrol::Json::object();

    static OpResult failed(Kind kind, const std::string& error) {
        OpResult r;
        r.kind = kind;
        r.error = error;
        return r;
    }
};

class OpContext {
  public:
    using Clock = std::chrono::steady_clock;

    OpContext(DaemonLink& link, Store& store, const vdcontrol::Json& request, Reply& reply);

    DaemonLink& link;
    Store& store;
    const vdcontrol::Json& request;
    Reply& reply;
    std::string who;  // "vdctl", "console" ...
    Clock::time_point start;
    Clock::time_point deadline;
    double timeoutSeconds;

    // Opens the operation's history entry with the parameters it knows,
    // named in `parameters`, each of them a text, number or truth value
    // (texts are cut at 4096 bytes); nothing else of the request is kept.
    void beginHistory(const std::string& operation,
                      std::initializer_list<const char*> parameters = {});
    // Closes it with the result (its answer and changes) unless a command
    // closed it already with the daemon's answer, which is kept. Documents
    // in the result are not kept: the changes say what they changed.
    void finishHistory(const OpResult& result, const std::string& changes = "");
    int64_t historyId() const { return history_.id; }

    // Queues `command`, reports its progress, and waits until the daemon
    // polls again after taking it (its action has then run to its end).
    // Fills `track`; a failure says whether the command was still waiting in
    // the queue or being carried out when time ran out.
    OpResult runCommand(QueuedCommand command, CommandTrack& track);
    // Takes `turn` among the changes of the configuration and waits until
    // every change that asked before has ended, reporting how many are
    // ahead; false with `result` set at the deadline or when the client left.
    bool awaitChangeTurn(ChangeTurns::Turn& turn, OpResult& result);
    // Waits until `done(view)` holds; false at the deadline.
    template <typename Predicate>
    bool waitUntil(Predicate done);

    // "timed out after N s"
    std::string timedOutText() const;
    // Seconds since the start, for messages.
    double elapsed() const;
    bool stopped() const { return stopped_; }

  private:
    HistoryEntry history_;
    bool stopped_ = false;
};

template <typename Predicate>
bool OpContext::waitUntil(Predicate done) {
    uint64_t seen = link.changes();
    for (;;) {
        if (done(link.view()))
            return true;
        if (Clock::now() >= deadline || reply.clientGone() || link.isShutdown())
            return false;
        // Wake now and then to notice a client that left.
        auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(250));
        seen = link.waitForChange(seen, slice);
    }
}

// The changes as a JSON array of {"module", "setting", "from", "to"}.
json_t* changesArray(const std::vector<vdcontrol::SettingChange>& changes);

// The state's name: "stopped", "running", "transition", or "unknown".
std::string stateName(int state);

}  // namespace vdservice
