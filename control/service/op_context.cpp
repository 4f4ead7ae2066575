#include "control/service/op_context.h"

#include <stdio.h>

#include <algorithm>
#include <vector>

namespace vdservice {

using vdcontrol::Json;

namespace {

const char* outcomeOf(OpResult::Kind kind) {
    switch (kind) {
        case OpResult::Ok:
            return "done";
        case OpResult::Failed:
            return "failed";
        case OpResult::TimedOut:
            return "timed out";
        case OpResult::Invalid:
            return "refused";
    }
    return "failed";
}

}  // namespace

// The list goes through its JSON text and back, and release() hands the parsed value to the
// caller, who then owns it.
json_t* changesArray(const std::vector<vdcontrol::SettingChange>& changes) {
    return Json::parse(vdcontrol::changesJson(changes)).release();
}

std::string stateName(int state) {
    switch (state) {
        case 0:
            return "stopped";
        case 1:
            return "running";
        case 2:
            return "transition";
        default:
            return "unknown";
    }
}

OpContext::OpContext(DaemonLink& link, Store& store, const Json& request, Reply& reply)
    : link(link), store(store), request(request), reply(reply) {
    who = request.text("client", "unknown");
    timeoutSeconds = request.number("timeout", 60);
    // Written as a negation so that NaN is caught as well. 0, -5 and 90000 all become 60, while
    // 86400, a full day, is kept.
    if (!(timeoutSeconds > 0) || timeoutSeconds > 86400)
        timeoutSeconds = 60;
    start = Clock::now();
    // Converted to whole milliseconds, so 1.5 gives 1500 and anything below 0.001 expires at once.
    deadline = start + std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000));
}

double OpContext::elapsed() const {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string OpContext::timedOutText() const {
    char text[64];
    snprintf(text, sizeof(text), "timed out after %g s", timeoutSeconds);
    return text;
}

void OpContext::beginHistory(const std::string& operation,
                             std::initializer_list<const char*> parameters) {
    Json params = Json::object();
    for (const char* key : parameters) {
        json_t* value = json_object_get(request.get(), key);
        if (json_is_string(value)) {
            // Cut at 4096 bytes, not inside a UTF-8 character.
            size_t size = std::min<size_t>(json_string_length(value), 4096);
            const char* text = json_string_value(value);
            while (size < json_string_length(value) && size > 0 &&
                   (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
                --size;
            params.set(key, json_stringn(text, size));
        } else if (json_is_number(value) || json_is_boolean(value)) {
            params.set(key, json_incref(value));
        }
    }
    history_.timeMs = nowMs();
    history_.who = who;
    history_.operation = operation;
    history_.request = params.dump();
    history_.changes = "[]";
    history_.answer = "{}";
    history_.outcome = "pending";
    store.addHistory(history_);
}

void OpContext::finishHistory(const OpResult& result, const std::string& changes) {
    if (history_.id == 0)
        return;
    HistoryEntry entry = store.historyEntry(history_.id);
    if (entry.id == 0)
        return;
    Json answer = Json::parse(entry.answer);
    if (!answer || !json_is_object(answer.get()) || json_object_size(answer.get()) == 0) {
        answer = Json(json_deep_copy(result.result.get()));
        // A document, as sent or as the daemon holds it, is not history.
        for (json_t* holder : {answer.get(), json_object_get(answer.get(), "configuration")}) {
            json_object_del(holder, "text");
            json_object_del(holder, "document");
        }
    }
    if (!answer)
        answer = Json::object();
    // What the operation found beside the daemon's answer: the files it
    // removed, and the archive it asked for (a backup's answer is otherwise
    // that of the configuration step before it).
    json_t* own = result.result.get();
    std::vector<const char*> found = {"removed"};
    if (json_object_get(own, "device_path") != nullptr)
        found.insert(found.end(), {"status", "result", "code", "device_path", "host_path"});
    for (const char* key : found) {
        if (json_t* value = json_object_get(own, key))
            answer.set(key, json_deep_copy(value));
    }
    if (result.kind != OpResult::Ok)
        answer.set("error", result.error);
    entry.answer = answer.dump();
    if (!changes.empty())
        entry.changes = changes;
    entry.outcome = outcomeOf(result.kind);
    entry.finishedMs = nowMs();
    store.updateHistory(entry);
}

bool OpContext::awaitChangeTurn(ChangeTurns::Turn& turn, OpResult& result) {
    ChangeTurns& turns = link.changeTurns();
    turns.take(turn);
    size_t shown = 0;
    for (size_t ahead = turns.ahead(turn); ahead > 0;) {
        std::string changes =
                std::to_string(ahead) + " earlier configuration change" + (ahead > 1 ? "s" : "");
        if (ahead != shown) {
            reply.progress("waiting for " + changes + " to end");
            shown = ahead;
        }
        if (link.isShutdown()) {
            result = OpResult::failed(OpResult::Failed, "vd_service is stopping");
        } else if (reply.clientGone()) {
            result = OpResult::failed(OpResult::TimedOut, "the client went away");
        } else if (Clock::now() >= deadline) {
            result = OpResult::failed(OpResult::TimedOut,
                                      timedOutText() + ": still behind " + changes);
        } else {
            ahead = turns.waitForMove(
                    turn, std::min(deadline, Clock::now() + std::chrono::milliseconds(250)));
            continue;
        }
        turn.leave();
        return false;
    }
    return true;
}

OpResult OpContext::runCommand(QueuedCommand command, CommandTrack& track) {
    command.historyId = history_.id;
    if (!link.queueCommand(command))
        return OpResult::failed(OpResult::Failed, "cannot store the command: " + store.lastError());
    std::string shown;
    uint64_t seen = link.changes();
    for (;;) {
        if (!link.track(command.id, track))
            return OpResult::failed(OpResult::Failed, "the command was lost");
        if (track.phase == CommandTrack::Done)
            return track.failure.empty() ? OpResult()
                                         : OpResult::failed(OpResult::Failed, track.failure);
        size_t ahead = 0;
        for (const CommandTrack& other : link.pending())
            ahead += other.command.id < command.id ? 1 : 0;
        bool polling = link.polling();
        std::string text;
        if (track.phase == CommandTrack::Delivered)
            text = "the daemon is carrying out \"" + command.text + "\"";
        else if (ahead > 0)
            text = "queued behind " + std::to_string(ahead) + " command" + (ahead > 1 ? "s" : "");
        else if (polling)
            text = "handing \"" + command.text + "\" to the daemon";
        else
            text = "queued; the daemon is not polling";
        if (text != shown) {
            reply.progress(text);
            shown = text;
        }
        if (link.isShutdown())
            return OpResult::failed(OpResult::Failed, "vd_service is stopping");
        // The command stays queued; its entry is closed when the daemon is done.
        if (reply.clientGone())
            return OpResult::failed(OpResult::TimedOut, "the client went away");
        if (Clock::now() >= deadline) {
            std::string why;
            if (track.phase == CommandTrack::Delivered) {
                why = "the daemon took \"" + command.text +
                      "\" but has not finished it (last state: " + stateName(link.view().state) +
                      ")";
            } else {
                std::string before = ahead > 0 ? std::to_string(ahead) + " ahead of it; " : "";
                why = "\"" + command.text + "\" is still queued (" + before +
                      (polling ? "the daemon is busy" : "the daemon is not polling") +
                      ") and will run when the daemon polls";
            }
            return OpResult::failed(OpResult::TimedOut, timedOutText() + ": " + why);
        }
        auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(250));
        seen = link.waitForChange(seen, slice);
    }
}

}  // namespace vdservice
