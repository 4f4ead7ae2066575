#include "control/service/command_ops.h"

#include <stdlib.h>

#include "control/service/files_op.h"
#include "control/service/profile.h"

namespace vdservice {

namespace {

// Runs a command that needs nothing but its end.
OpResult plainCommand(OpContext& ctx, const char* operation, const char* text) {
    ctx.beginHistory(operation);
    QueuedCommand command;
    command.text = text;
    CommandTrack track;
    OpResult result = ctx.runCommand(command, track);
    // When the run fails, its result goes to the history and the caller as it is, without
    // "states".
    if (result.kind == OpResult::Ok)
        result.result.set("states", statesJson(track));
    ctx.finishHistory(result);
    return result;
}

// Carrying out the command is not enough here: the result stays Ok only once the daemon's reported
// state equals `target`, 1 for start and 0 for stop.
OpResult runState(OpContext& ctx, const char* operation, const char* text, int target) {
    ctx.beginHistory(operation);
    QueuedCommand command;
    command.text = text;
    CommandTrack track;
    OpResult result = ctx.runCommand(command, track);
    if (result.kind == OpResult::Ok) {
        ctx.reply.progress("waiting for the daemon to report " + stateName(target));
        // Another thread of the daemon may still be restarting a module.
        if (!ctx.waitUntil([&](const DaemonView& v) { return v.state == target; })) {
            // Read again after the wait, so the message names the latest state. A start that still
            // shows 2 fails with "(2)" in its text.
            int last = ctx.link.view().state;
            result = OpResult::failed(OpResult::TimedOut,
                                      ctx.timedOutText() + ": the daemon carried out \"" + text +
                                              "\" but reports " + stateName(last) + " (" +
                                              std::to_string(last) + "), not " + stateName(target));
        }
        // Set after the timeout branch because that branch replaces the whole result; a timed-out
        // answer therefore carries the state and the states passed through as well.
        result.result.set("state", json_integer(ctx.link.view().state));
        result.result.set("states", statesJson(track));
    }
    ctx.finishHistory(result);
    return result;
}

}  // namespace

OpResult startOp(OpContext& ctx) {
    return runState(ctx, "start", "start:", 1);
}

OpResult stopOp(OpContext& ctx) {
    return runState(ctx, "stop", "stop:", 0);
}

OpResult refreshConfigOp(OpContext& ctx) {
    return plainCommand(ctx, "refresh-config", "refresh_config");
}

OpResult refreshStateOp(OpContext& ctx) {
    OpResult result = plainCommand(ctx, "refresh-state", "refresh_state");
    // The history entry is already closed by plainCommand, so this state is added only to the
    // answer the caller gets.
    if (result.kind == OpResult::Ok)
        result.result.set("state", json_integer(ctx.link.view().state));
    return result;
}

OpResult refreshTimeOp(OpContext& ctx) {
    return plainCommand(ctx, "refresh-time", "refresh_time");
}

OpResult recoveryCopyOp(OpContext& ctx) {
    return plainCommand(ctx, "recovery-copy", "recovery_copy");
}

OpResult freshConnectOp(OpContext& ctx) {
    return plainCommand(ctx, "fresh-connect", "fresh_connect");
}

OpResult resetOp(OpContext& ctx) {
    ctx.beginHistory("reset");
    // A reset between the read and the send of a change would be undone by it.
    OpResult result;
    ChangeTurns::Turn turn;
    if (!ctx.awaitChangeTurn(turn, result)) {
        ctx.finishHistory(result);
        return result;
    }
    QueuedCommand command;
    command.text = "reset_to_default";
    CommandTrack track;
    result = ctx.runCommand(command, track);
    if (result.kind == OpResult::Ok) {
        if (!track.resetStatus.seen)
            result = OpResult::failed(OpResult::Failed,
                                      "the daemon carried out the reset but did not report it");
        else if (track.resetStatus.status != 0)
            result = OpResult::failed(OpResult::Failed, "the daemon reports the reset failed");
        result.result.set("changes", changesArray(track.changes));
        result.result.set("states", statesJson(track));
    }
    ctx.finishHistory(result);
    return result;
}

OpResult deleteLogsOp(OpContext& ctx) {
    json_t* given = json_object_get(ctx.request.get(), "type");
    int type;
    if (given == nullptr) {
        type = atoi(withDefaults(ctx.store.profile())[profile::kDeleteLogType].c_str());
    } else if (json_is_integer(given) && json_integer_value(given) >= 0 &&
               json_integer_value(given) <= 2) {
        type = static_cast<int>(json_integer_value(given));
    } else {
        return OpResult::failed(OpResult::Invalid, "the delete-logs type must be 0, 1 or 2");
    }
    ctx.beginHistory("delete-logs", {"type"});
    QueuedCommand command;
    command.text = "delete_logs";
    command.deleteType = type;
    CommandTrack track;
    FileSnapshot before = snapshotFiles(ctx.link.view());
    OpResult result = ctx.runCommand(command, track);
    if (result.kind != OpResult::TimedOut)
        result.result.set("removed", removedFiles(before, snapshotFiles(ctx.link.view())));
    if (result.kind == OpResult::Ok) {
        if (!track.deleteStatus.seen) {
            result = OpResult::failed(OpResult::Failed,
                                      "the daemon carried out the deletion but did not report it");
        } else if (track.deleteStatus.status != 0) {
            result = OpResult::failed(OpResult::Failed,
                                      "the daemon reports status " +
                                              std::to_string(track.deleteStatus.status) +
                                              ": some logs could not be deleted");
        }
        if (track.deleteStatus.seen)
            result.result.set("status", json_integer(track.deleteStatus.status));
    }
    result.result.set("type", json_integer(type));
    ctx.finishHistory(result);
    return result;
}

}  // namespace vdservice
