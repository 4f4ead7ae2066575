/*
 * Keeps what the daemon last reported and carries commands to it. A command is stored, waits as a
 * track in phase Queued, is handed out by poll() and becomes Delivered; while it is, the daemon's
 * reports are added to its track, and the next poll ends it as Done. One mutex guards the view,
 * the tracks and the counters. A change raises a sequence number and wakes the waiters, so a
 * blocked poll and other threads can follow along. Reports and commands also go to the Store, from
 * which load() rebuilds the state.
 */
#include "control/service/daemon_link.h"

#include <jansson.h>
#include <stdlib.h>

#include <set>

#include <binder/BinderServer.h>

#include "control/common/binder_codec.h"
#include "control/common/json_lines.h"
#include "control/service/config_problems.h"
#include "host/log.h"

namespace vdservice {

using vdcontrol::Json;

namespace status {
// These strings are keys in the view and in the stored "statuses" report, and they name history
// entries. Changing one would separate new reports from those already stored.
const char kBugreport[] = "bugreport";
const char kBackup[] = "backup";
const char kDeploy[] = "deploy";
const char kDeployUser[] = "deploy_user";
const char kDeleteLogs[] = "delete_logs";
const char kReset[] = "reset";
const char kBtSnoop[] = "bt_snoop";
}  // namespace status

namespace {

// A blocked poll looks at its connection this often, so a daemon that went
// away is not counted as polling for long.
constexpr auto kPollRecheck = std::chrono::milliseconds(100);
// Finished tracks beyond this number are dropped by pruneDone, after which track() no longer knows
// their ids.
constexpr size_t kDoneTracksKept = 200;

// Names of the stored reports. load() compares against them and ignores a name it does not know.
const char kStateKey[] = "state";
const char kVersionsKey[] = "versions";
const char kDocumentKey[] = "document";
const char kConfigErrorsKey[] = "config_errors";
const char kNotificationsKey[] = "notifications";
const char kStatusesKey[] = "statuses";

// Takes over the caller's reference: `json` must not be used afterwards. JSON_ENCODE_ANY admits
// bare strings and numbers, which several reports are. If jansson cannot dump the value, the
// result is the text "null".
std::string dumped(json_t* json) {
    char* text = json_dumps(json, JSON_COMPACT | JSON_ENCODE_ANY);
    std::string out = text != nullptr ? text : "null";
    free(text);
    json_decref(json);
    return out;
}

// Returns a new reference. The format s% takes a pointer and a length. The sequence number is left
// out, as it means nothing after a restart.
json_t* statusJson(const StatusReport& s) {
    return json_pack("{s:i, s:s%, s:s%, s:I}", "status", s.status, "result", s.result.data(),
                     s.result.size(), "detail", s.detail.data(), s.detail.size(), "time_ms",
                     static_cast<json_int_t>(s.timeMs));
}

// Reverses statusJson. Without an integer "status" the result stays unseen and the caller drops
// it; the other members fall back to empty or 0.
StatusReport statusFrom(json_t* json) {
    StatusReport s;
    json_t* status = json_object_get(json, "status");
    json_t* result = json_object_get(json, "result");
    json_t* detail = json_object_get(json, "detail");
    json_t* time = json_object_get(json, "time_ms");
    if (!json_is_integer(status))
        return s;
    s.seen = true;
    s.status = static_cast<int>(json_integer_value(status));
    s.result = json_is_string(result) ? json_string_value(result) : "";
    s.detail = json_is_string(detail) ? json_string_value(detail) : "";
    s.timeMs = json_is_integer(time) ? json_integer_value(time) : 0;
    return s;
}

// Returns null for text that is not JSON. Callers rely on jansson's type checks being false for
// null and on json_decref ignoring it.
json_t* loads(const std::string& text) {
    return json_loadb(text.data(), text.size(), JSON_DECODE_ANY, nullptr);
}

// The document a "config_set:" hands the daemon, whose last document is
// `newest`: the named settings given their values in it, or the whole
// document as it is. Where that cannot be (a setting or the shape is no
// longer the daemon's), `newest` unchanged, with `refusal` saying why: the
// daemon resets every setting when a document does not fit.
std::string documentFor(const QueuedCommand& command, const std::string& newest,
                        std::string& refusal) {
    vdcontrol::Document current, given;
    std::string error;
    if (newest.empty() || !vdcontrol::parseDocument(newest, current, error))
        return command.payload;  // nothing newer to go by: the change was checked when made
    const char* lead =
            "the daemon's document changed before the change reached it, and no longer fits it: ";
    // Named settings are applied to the daemon's newest document, which keeps edits made since the
    // command was queued. With S and T both 1 when queued, T since edited to 5 and a change of S
    // to 2, the result has S at 2 and T at 5.
    if (!command.settings.empty()) {
        std::vector<vdcontrol::SettingChange> named;
        if (!vdcontrol::parseChanges(command.settings, named, error) ||
            !vdcontrol::applyChanges(current, named, error)) {
            refusal = lead + error;
            return newest;
        }
        return vdcontrol::serializeDocument(current);
    }
    // A whole document cannot be merged, so it has to fit the newest one as it stands.
    if (!vdcontrol::parseDocument(command.payload, given, error) ||
        !vdcontrol::checkAgainst(given, current, error)) {
        refusal = lead + error;
        return newest;
    }
    return command.payload;
}

}  // namespace

// Wall-clock time, because these values are stored and compared across restarts.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
}

// An empty or unreadable document gives an empty Document, so callers need no error path.
vdcontrol::Document lastDocument(const DaemonView& view) {
    vdcontrol::Document document;
    std::string error;
    if (view.document.empty() || !vdcontrol::parseDocument(view.document, document, error))
        return {};
    return document;
}

json_t* statesJson(const CommandTrack& track) {
    json_t* states = json_array();
    for (int s : track.states)
        json_array_append_new(states, json_integer(s));
    return states;
}

// Builds the answer kept in the history. The delete and reset members appear only if the daemon
// reported them, so their absence differs from a failure.
std::string trackAnswer(const CommandTrack& track) {
    json_t* answer = json_object();
    json_object_set_new(answer, "states", statesJson(track));
    json_t* errors = json_array();
    for (const std::string& text : track.errorReports) {
        // A report that is not JSON is kept as a plain string rather than lost.
        json_t* parsed = loads(text);
        json_array_append_new(errors, parsed != nullptr ? parsed : json_string(text.c_str()));
    }
    json_object_set_new(answer, "errors", errors);
    json_object_set_new(answer, "document_sent", json_boolean(track.documentSent));
    if (track.deleteStatus.seen)
        json_object_set_new(answer, "delete_status", json_integer(track.deleteStatus.status));
    if (track.resetStatus.seen)
        json_object_set_new(answer, "reset_done", json_boolean(track.resetStatus.status == 0));
    return dumped(answer);
}

DaemonLink::DaemonLink(Store& store) : store_(store) {}

// To be called once, on a fresh link before the first poll: the versions are appended to the view,
// so a second call would double them.
void DaemonLink::load() {
    std::map<std::string, Report> reports = store_.reports();
    std::vector<QueuedCommand> queue = store_.queue();
    std::vector<HistoryEntry> pending = store_.pendingHistory();
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (const auto& entry : reports) {
        const std::string& key = entry.first;
        json_t* value = loads(entry.second.value);
        int64_t at = entry.second.timeMs;
        // The stored type is checked as well as the name, so a value of the wrong type leaves the
        // view's default in place.
        if (key == kStateKey && json_is_integer(value)) {
            view_.state = static_cast<int>(json_integer_value(value));
            view_.stateMs = at;
        } else if (key == kVersionsKey && json_is_array(value)) {
            size_t i;
            json_t* pair;
            json_array_foreach(value, i, pair) {
                json_t* a = json_array_get(pair, 0);
                json_t* b = json_array_get(pair, 1);
                if (json_is_string(a) && json_is_string(b))
                    view_.versions.emplace_back(json_string_value(a), json_string_value(b));
            }
            view_.versionsMs = at;
        } else if (key == kDocumentKey && json_is_string(value)) {
            view_.document = json_string_value(value);
            view_.documentMs = at;
        } else if (key == kConfigErrorsKey && json_is_string(value)) {
            view_.configErrors = json_string_value(value);
            view_.configErrorsMs = at;
        } else if (key == kNotificationsKey && json_is_boolean(value)) {
            view_.notifications = json_is_true(value) ? 1 : 0;
            view_.notificationsMs = at;
        } else if (key == kStatusesKey && json_is_object(value)) {
            const char* name;
            json_t* s;
            json_object_foreach(value, name, s) {
                StatusReport report = statusFrom(s);
                if (report.seen)
                    view_.statuses[name] = report;
            }
        }
        // Reached for recognised and unrecognised values alike, so the parsed value is released on
        // each pass.
        json_decref(value);
    }
    std::set<int64_t> awaited;
    for (QueuedCommand& command : queue) {
        // A new track starts out Queued, whatever the command's phase was before the restart; the
        // stored handover count comes along with the command.
        CommandTrack& track = tracks_[command.id];
        track.command = command;
        // Recorded even for a command that fails just below. Its history entry is then skipped in
        // the next loop, whose older copy would otherwise overwrite the reason written by
        // failCommand.
        awaited.insert(command.historyId);
        // The service ended while a daemon had it: it may not have run.
        if (command.handovers >= kMaxHandovers)
            failCommand(track, "vd_service and the daemon ended while it was carried out, " +
                                       std::to_string(command.handovers) + " times");
    }
    // What a killed service was answering for, with nothing left to wait for.
    for (HistoryEntry& h : pending) {
        if (awaited.count(h.id) != 0)
            continue;
        json_t* answer = loads(h.answer);
        // An answer that is missing or no object is replaced by an empty object; otherwise its
        // members stay and the error is added to them.
        if (!json_is_object(answer)) {
            json_decref(answer);
            answer = json_object();
        }
        json_object_set_new(answer, "error",
                            json_string("vd_service ended before the answer came"));
        h.answer = dumped(answer);
        h.outcome = "failed";
        h.finishedMs = nowMs();
        store_.updateHistory(h);
    }
}

// Wakes blocked polls, which then return DEAD_OBJECT, and threads in waitForChange. There is no
// way back.
void DaemonLink::shutdown() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    shutdown_ = true;
    changed();
}

bool DaemonLink::isShutdown() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return shutdown_;
}

// Call with mutex_ held, after the state has been updated. Code that stamps a change before
// calling this uses seq_ + 1, the number this call is about to give out.
void DaemonLink::changed() {
    ++seq_;
    changed_.notify_all();
}

// `value` must be JSON text, because load() parses it. A failed write is logged and the view in
// memory keeps the new value.
void DaemonLink::persist(const std::string& key, const std::string& value, int64_t timeMs) {
    if (!store_.putReport(key, Report{value, timeMs}))
        __android_log_print(ANDROID_LOG_ERROR, "vd_service", "cannot store the report %s: %s",
                            key.c_str(), store_.lastError().c_str());
}

// The statuses are stored as one object, so a change to one writes them all again.
void DaemonLink::persistStatuses() {
    json_t* all = json_object();
    for (const auto& entry : view_.statuses)
        json_object_set_new(all, entry.first.c_str(), statusJson(entry.second));
    persist(kStatusesKey, dumped(all), nowMs());
}

// Returns the first track in the Delivered phase, or null. The pointer leads into tracks_, so it
// is good only while mutex_ is held.
CommandTrack* DaemonLink::delivered() {
    for (auto& entry : tracks_) {
        if (entry.second.phase == CommandTrack::Delivered)
            return &entry.second;
    }
    return nullptr;
}

// Call with mutex_ held. Ends the command for good: its row leaves the store, so a restart does
// not bring it back, and its history entry keeps the answer gathered so far plus the reason.
void DaemonLink::failCommand(CommandTrack& t, const std::string& why) {
    __android_log_print(ANDROID_LOG_ERROR, "vd_service", "\"%s\" failed: %s",
                        t.command.text.c_str(), why.c_str());
    t.phase = CommandTrack::Done;
    t.failure = why;
    t.doneSeq = seq_ + 1;
    store_.removeCommand(t.command.id);
    HistoryEntry h = store_.historyEntry(t.command.historyId);
    // An id of 0 means there is no such history entry, as for a command queued without one.
    if (h.id != 0) {
        json_t* answer = loads(trackAnswer(t));
        json_object_set_new(answer, "error", json_stringn(why.data(), why.size()));
        h.answer = dumped(answer);
        h.outcome = "failed";
        h.finishedMs = nowMs();
        store_.updateHistory(h);
    }
    changed();
}

// Runs at the start of a poll with mutex_ held. A poll from the process that took a command means
// it is finished; one from another process means the first daemon ended with it. If either pid is
// 0 the two cannot be told apart, and the command counts as finished.
void DaemonLink::finishDelivered(pid_t caller) {
    for (auto& entry : tracks_) {
        CommandTrack& t = entry.second;
        if (t.phase != CommandTrack::Delivered)
            continue;
        // With a limit of 3, polls from pids 100, 200 and 300 each take the command, and a poll
        // from pid 400 fails it.
        if (caller != 0 && t.deliveredTo != 0 && caller != t.deliveredTo) {
            // One daemon runs per device: the one that took it has ended.
            if (t.command.handovers >= kMaxHandovers) {
                failCommand(t, "the daemon ended while carrying it out, " +
                                       std::to_string(t.command.handovers) + " times");
                continue;
            }
            __android_log_print(ANDROID_LOG_WARN, "vd_service",
                                "the daemon ended while carrying out \"%s\": handed over again",
                                t.command.text.c_str());
            // What the ended daemon reported is no answer of the next one.
            CommandTrack again;
            again.command = t.command;
            // The fresh track is Queued again and has no reports, but the copied command keeps its
            // handover count, so the retries do come to an end.
            t = again;
            changed();
            continue;
        }
        t.phase = CommandTrack::Done;
        // Equals seq_ once the changed() at the end of this pass has run.
        t.doneSeq = seq_ + 1;
        store_.removeCommand(t.command.id);
        if (t.command.text == "config_set:" || t.command.text == "reset_to_default")
            keepOutstandingProblems(t);
        if (t.command.historyId != 0) {
            HistoryEntry h = store_.historyEntry(t.command.historyId);
            if (h.id != 0) {
                h.changes = vdcontrol::changesJson(t.changes);
                h.answer = trackAnswer(t);
                // An outcome other than these two was already settled elsewhere and is kept.
                if (h.outcome == "pending" || h.outcome == "timed out")
                    h.outcome = "done";
                h.finishedMs = nowMs();
                store_.updateHistory(h);
            }
        }
        changed();
    }
    pruneDone();
}

void DaemonLink::keepOutstandingProblems(const CommandTrack& t) {
    // The daemon reports problems only when it applies a document, and says
    // nothing when there are none. A problem of a value the module put back
    // was a refusal, over once told; one whose value the daemon kept stays.
    vdcontrol::Document asked, now;
    std::string error;
    Json kept(json_object());
    if (t.command.text == "config_set:" &&
        vdcontrol::parseDocument(t.fetched ? t.handed : t.command.payload, asked, error) &&
        vdcontrol::parseDocument(view_.document, now, error)) {
        // If S was asked to be 2 and the daemon's document now says 2, the problem stays; if it
        // says 1 again, the problem is dropped.
        for (const ConfigProblem& p : configProblemsOf(t.errorReports)) {
            const vdcontrol::Setting* was = vdcontrol::findSetting(asked, p.module, p.setting);
            const vdcontrol::Setting* is = vdcontrol::findSetting(now, p.module, p.setting);
            if (was == nullptr || is == nullptr || was->value != is->value)
                continue;
            json_t* forModule = json_object_get(kept.get(), p.module.c_str());
            if (forModule == nullptr) {
                forModule = json_object();
                // The new object now belongs to `kept`; `forModule` stays usable because `kept`
                // holds it.
                json_object_set_new(kept.get(), p.module.c_str(), forModule);
            }
            json_object_set_new(forModule, p.setting.c_str(),
                                json_stringn(p.message.data(), p.message.size()));
        }
    }
    // After a reset_to_default nothing was collected above, so the text is empty and older
    // problems are cleared.
    std::string text = json_object_size(kept.get()) > 0 ? kept.dump(0) : "";
    if (text == view_.configErrors)
        return;
    view_.configErrors = text;
    view_.configErrorsMs = text.empty() ? 0 : nowMs();
    persist(kConfigErrorsKey, dumped(json_stringn(text.data(), text.size())), view_.configErrorsMs);
}

// Counts first, then erases from the front until the limit is met. Queued and delivered tracks are
// passed over, however many there are.
void DaemonLink::pruneDone() {
    size_t done = 0;
    for (const auto& entry : tracks_)
        done += entry.second.phase == CommandTrack::Done ? 1 : 0;
    for (auto it = tracks_.begin(); it != tracks_.end() && done > kDoneTracksKept;) {
        if (it->second.phase == CommandTrack::Done) {
            it = tracks_.erase(it);
            --done;
        } else {
            ++it;
        }
    }
}

// Records something the daemon did on its own. The entry is complete from the start, so it begins
// and ends at the same time and load() has nothing to settle for it.
void DaemonLink::daemonHistory(const std::string& operation, const std::string& changes,
                               const std::string& answer) {
    HistoryEntry h;
    h.timeMs = nowMs();
    h.who = "daemon";
    h.operation = operation;
    h.request = "{}";
    h.changes = changes;
    h.answer = answer;
    h.outcome = "done";
    h.finishedMs = h.timeMs;
    store_.addHistory(h);
}

// Blocks until a command is queued, the caller's connection is gone or the link shuts down. The
// mutex is released while waiting, so reports and new commands can come in meanwhile.
android::status_t DaemonLink::poll(android::Parcel* reply, pid_t caller) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    view_.lastContactMs = nowMs();
    // Must come before the search below: it ends the caller's previous command or puts one back in
    // the queue, and this same poll may then take it.
    finishDelivered(caller);
    // A count and not a flag, since a poll whose daemon went away can overlap with the next one
    // for a moment.
    ++polls_;
    changed();
    CommandTrack* next = nullptr;
    for (;;) {
        // Checked before looking for a command, so a command is not handed to a connection already
        // known to be gone.
        if (shutdown_ || !android::BinderServer::callerConnected())
            break;
        next = nullptr;
        for (auto& entry : tracks_) {
            if (entry.second.phase == CommandTrack::Queued) {
                next = &entry.second;
                break;
            }
        }
        if (next != nullptr)
            break;
        // A new command wakes this at once; the timeout is there because a closed connection does
        // not signal the condition variable.
        changed_.wait_for(mutex_, kPollRecheck);
    }
    --polls_;
    changed();
    if (next == nullptr)
        return android::DEAD_OBJECT;  // the command, if any, stays for the next poll
    next->phase = CommandTrack::Delivered;
    next->deliveredTo = caller;
    ++next->command.handovers;
    // Stored before the reply goes out, so a service killed right afterwards still counts this
    // handover when it loads.
    store_.setHandovers(next->command.id, next->command.handovers);
    changed();
    // Taken after changed(), so reports stamped with a later sequence number can be told from what
    // came before the delivery.
    next->deliveredSeq = seq_;
    *reply = vdcontrol::wire::narrow(next->command.text);
    return android::OK;
}

// While a "config_set:" is being carried out, its document is worked out now, at fetch time,
// because the daemon's own may have changed since the command was queued. Otherwise the daemon
// gets back its last document.
std::string DaemonLink::configForDaemon() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    CommandTrack* t = delivered();
    if (t == nullptr || t->command.text != "config_set:")
        return view_.document;
    // From here on, documents the daemon sends count as its answer to this command; onDocument
    // checks this mark.
    t->fetched = true;
    t->fetchedOn = view_.document;
    t->refusal.clear();
    t->handed = documentFor(t->command, view_.document, t->refusal);
    if (!t->refusal.empty())
        __android_log_print(ANDROID_LOG_WARN, "vd_service", "\"config_set:\": %s",
                            t->refusal.c_str());
    return t->handed;
}

// The result is -1 unless a delete_logs command is being carried out; the binder then uses the
// profile's value.
int DaemonLink::deleteTypeForDaemon() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    CommandTrack* t = delivered();
    return t != nullptr && t->command.text == "delete_logs" ? t->command.deleteType : -1;
}

void DaemonLink::onContact() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    view_.lastContactMs = nowMs();
}

// The bare number is valid JSON, so it is stored without going through jansson. The state also
// joins the list of the command being carried out, if there is one.
void DaemonLink::onState(int state) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    view_.state = state;
    view_.stateMs = nowMs();
    persist(kStateKey, std::to_string(state), view_.stateMs);
    if (CommandTrack* t = delivered())
        t->states.push_back(state);
    changed();
}

// Stores the daemon's document and credits the differences from the previous one either to the
// command being carried out or to the daemon itself.
void DaemonLink::onDocument(const std::string& text) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    vdcontrol::Document before, after;
    std::string error;
    std::vector<vdcontrol::SettingChange> diff;
    // With no earlier document, or with one of the two unreadable, the list of differences stays
    // empty; the new text is stored all the same.
    if (!view_.document.empty() && vdcontrol::parseDocument(view_.document, before, error) &&
        vdcontrol::parseDocument(text, after, error))
        diff = vdcontrol::diffDocuments(before, after);
    view_.document = text;
    view_.documentMs = nowMs();
    // The number the changed() at the end will give out, for comparison with a command's
    // deliveredSeq.
    view_.documentSeq = seq_ + 1;
    json_t* value = json_stringn(text.data(), text.size());
    persist(kDocumentKey, dumped(value), view_.documentMs);
    CommandTrack* t = delivered();
    // Sent before the daemon fetched the document of a "config_set:", it is
    // none of that change's answer but the daemon's own.
    if (t != nullptr && t->command.text == "config_set:" && !t->fetched)
        t = nullptr;
    if (t != nullptr) {
        t->documentSent = true;
        // The daemon may send more than one document during a command, so the differences are
        // merged and not replaced.
        vdcontrol::mergeChanges(t->changes, diff);
    } else if (!diff.empty()) {
        daemonHistory("config change", vdcontrol::changesJson(diff), "{}");
    }
    changed();
}

// Pairs arrive one call at a time: "vestrad" empties the list and later names are appended. The
// whole list is stored again on each call.
void DaemonLink::onVersion(const std::string& name, const std::string& version) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // A version report starts with the daemon's own pair.
    if (name == "vestrad")
        view_.versions.clear();
    view_.versions.emplace_back(name, version);
    view_.versionsMs = nowMs();
    json_t* all = json_array();
    for (const auto& pair : view_.versions)
        json_array_append_new(all, json_pack("[s,s]", pair.first.c_str(), pair.second.c_str()));
    persist(kVersionsKey, dumped(all), view_.versionsMs);
    changed();
}

// The text replaces the previous report in the view. During a command it is also added to that
// track, where keepOutstandingProblems looks at it when the command ends; otherwise it gets a
// history entry of its own.
void DaemonLink::onConfigErrors(const std::string& text) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    view_.configErrors = text;
    view_.configErrorsMs = nowMs();
    persist(kConfigErrorsKey, dumped(json_stringn(text.data(), text.size())), view_.configErrorsMs);
    if (CommandTrack* t = delivered())
        t->errorReports.push_back(text);
    else
        daemonHistory("config problems", "[]", text);
    changed();
}

void DaemonLink::onNotification(bool enabled) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    view_.notifications = enabled ? 1 : 0;
    view_.notificationsMs = nowMs();
    persist(kNotificationsKey, enabled ? "true" : "false", view_.notificationsMs);
    changed();
}

// Updates the view and the store in any case, then decides whether the report needs a history
// entry. It does not if it was claimed: by the matching command, by someone registered through
// expectStatus, or as one of the two side reports.
void DaemonLink::onStatus(const std::string& key, int statusValue, const std::string& result,
                          const std::string& detail) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    StatusReport report;
    report.seen = true;
    report.status = statusValue;
    report.result = result;
    report.detail = detail;
    report.timeMs = nowMs();
    report.seq = seq_ + 1;
    view_.statuses[key] = report;
    persistStatuses();
    CommandTrack* t = delivered();
    bool claimed = false;
    if (t != nullptr && key == status::kDeleteLogs && t->command.text == "delete_logs") {
        // Kept on the track as well, since the view's entry is overwritten by the next report with
        // the same key.
        t->deleteStatus = report;
        claimed = true;
    } else if (t != nullptr && key == status::kReset && t->command.text == "reset_to_default") {
        t->resetStatus = report;
        claimed = true;
    } else if (expecting_[key] > 0) {
        claimed = true;
    } else if (key == status::kDeployUser || key == status::kBtSnoop) {
        claimed = true;  // side reports of the watchers and of a change: status only
    }
    if (!claimed) {
        json_t* answer = statusJson(report);
        daemonHistory(key + " status", "[]", dumped(answer));
    }
    changed();
}

// Fills in the command's time and handover count, and its id, through the reference. The command
// is stored first; if that fails, nothing is queued and false is returned.
bool DaemonLink::queueCommand(QueuedCommand& command) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    command.queuedMs = nowMs();
    command.handovers = 0;
    if (!store_.enqueue(command))
        return false;
    CommandTrack track;
    track.command = command;
    tracks_[command.id] = track;
    changed();
    return true;
}

// Asking again while the same text is still Queued succeeds without a second command or history
// entry. One that was already handed over does not count, so a further run is queued behind it.
bool DaemonLink::queueOnce(const std::string& text, const std::string& who) {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        for (const auto& entry : tracks_) {
            if (entry.second.phase == CommandTrack::Queued && entry.second.command.text == text)
                return true;
        }
    }
    HistoryEntry h;
    h.timeMs = nowMs();
    h.who = who;
    h.operation = text;
    h.request = "{}";
    h.changes = "[]";
    h.answer = "{}";
    h.outcome = "pending";
    // Comes before the command is built because it supplies the id that ties the two together. The
    // lock has been released by now, as queueCommand takes it itself.
    store_.addHistory(h);
    QueuedCommand command;
    command.text = text;
    command.historyId = h.id;
    return queueCommand(command);
}

// Gives a copy, so the caller can read it without the lock. False means the id was not seen or its
// finished track has been pruned.
bool DaemonLink::track(int64_t id, CommandTrack& out) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    auto it = tracks_.find(id);
    if (it == tracks_.end())
        return false;
    out = it->second;
    return true;
}

DaemonView DaemonLink::view() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return view_;
}

bool DaemonLink::polling() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return polls_ > 0;
}

// Includes the command being carried out as well as those still waiting.
std::vector<CommandTrack> DaemonLink::pending() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    std::vector<CommandTrack> out;
    for (const auto& entry : tracks_) {
        if (entry.second.phase != CommandTrack::Done)
            out.push_back(entry.second);
    }
    return out;
}

uint64_t DaemonLink::changes() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return seq_;
}

// Pass in the last number seen. If changes happened since, this returns at once, so none is missed
// between two calls; otherwise it sleeps until a change, the deadline or a shutdown. After a
// timeout the result can equal `seen`.
uint64_t DaemonLink::waitForChange(uint64_t seen, Clock::time_point deadline) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    // The loop guards against wake-ups that come without a change.
    while (seq_ <= seen && !shutdown_) {
        if (changed_.wait_until(mutex_, deadline) == std::cv_status::timeout)
            break;
    }
    return seq_;
}

// A count, so several callers can expect the same key at once; each call with true needs a
// matching one with false, or later reports of that key stay out of the history.
void DaemonLink::expectStatus(const std::string& key, bool expecting) {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    expecting_[key] += expecting ? 1 : -1;
}

}  // namespace vdservice
