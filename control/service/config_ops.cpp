#include "control/service/config_ops.h"

#include "control/common/config_document.h"

namespace vdservice {

using vdcontrol::Document;
using vdcontrol::Json;

namespace {

// Asks the daemon for its document; false with `result` set on failure.
bool fetchDocument(OpContext& ctx, OpResult& result) {
    QueuedCommand command;
    command.text = "config_get:";
    CommandTrack track;
    result = ctx.runCommand(command, track);
    if (result.kind != OpResult::Ok)
        return false;
    if (!track.documentSent) {
        result = OpResult::failed(OpResult::Failed,
                                  "the daemon carried out \"config_get:\" but sent no document");
        return false;
    }
    return true;
}

// The document the daemon holds now. It is asked for afresh: a document the
// daemon no longer has the shape of would make it reset every setting.
bool reference(OpContext& ctx, Document& document, OpResult& result) {
    ctx.reply.progress("asking the daemon for its configuration");
    if (!fetchDocument(ctx, result))
        return false;
    std::string error;
    if (!vdcontrol::parseDocument(ctx.link.view().document, document, error)) {
        result =
                OpResult::failed(OpResult::Failed, "the daemon's document is unreadable: " + error);
        return false;
    }
    return true;
}

// Sends `candidate` and judges the daemon's answer.
OpResult apply(OpContext& ctx, const Document& before, const Document& candidate) {
    QueuedCommand command;
    command.text = "config_set:";
    command.payload = vdcontrol::serializeDocument(candidate);
    CommandTrack track;
    OpResult result = ctx.runCommand(command, track);
    if (result.kind != OpResult::Ok)
        return result;

    json_t* errors = json_array();
    for (const std::string& report : track.errorReports) {
        Json parsed = Json::parse(report);
        const char* module;
        json_t* settings;
        if (!parsed || !json_is_object(parsed.get())) {
            json_array_append_new(errors, json_pack("{s:s,s:s,s:s}", "module", "", "setting", "",
                                                    "message", report.c_str()));
            continue;
        }
        json_object_foreach(parsed.get(), module, settings) {
            const char* setting;
            json_t* message;
            json_object_foreach(settings, setting, message) {
                std::string text = json_is_string(message) ? json_string_value(message) : "";
                json_array_append_new(
                        errors, json_pack("{s:s,s:s,s:s%}", "module", module, "setting", setting,
                                          "message", text.data(), text.size()));
            }
        }
    }

    Document after = before;
    std::string error;
    if (track.documentSent && !vdcontrol::parseDocument(ctx.link.view().document, after, error))
        after = before;
    json_t* notTaken = json_array();
    std::string firstNotTaken;
    for (const vdcontrol::SettingChange& asked : vdcontrol::diffDocuments(before, candidate)) {
        for (const vdcontrol::ModuleSettings& m : after) {
            for (const vdcontrol::Setting& s : m.settings) {
                if (m.name != asked.module || s.name != asked.setting || s.value == asked.to)
                    continue;
                json_array_append_new(notTaken, json_pack("{s:s,s:s,s:s%,s:s%}", "module",
                                                          m.name.c_str(), "setting", s.name.c_str(),
                                                          "asked", asked.to.data(), asked.to.size(),
                                                          "kept", s.value.data(), s.value.size()));
                if (firstNotTaken.empty())
                    firstNotTaken = m.name + " / " + s.name + ": the daemon kept \"" + s.value +
                                    "\" instead of \"" + asked.to + "\"";
            }
        }
    }
    bool restarted = false;
    for (int s : track.states)
        restarted = restarted || s == 2;

    size_t errorCount = json_array_size(errors);
    size_t notTakenCount = json_array_size(notTaken);
    if (!track.documentSent) {
        result = OpResult::failed(OpResult::Failed,
                                  "the daemon applied the document but did not send it back");
    } else if (errorCount > 0) {
        result = OpResult::failed(OpResult::Failed,
                                  "the daemon reported " + std::to_string(errorCount) + " problem" +
                                          (errorCount > 1 ? "s" : "") + " with the configuration");
    } else if (notTakenCount > 0) {
        result = OpResult::failed(OpResult::Failed,
                                  firstNotTaken + (notTakenCount > 1 ? " ..." : ""));
    }
    result.result.set("changes", changesArray(vdcontrol::diffDocuments(before, after)));
    result.result.set("errors", errors);
    result.result.set("not_taken", notTaken);
    result.result.set("restarted", json_boolean(restarted));
    result.result.set("states", statesJson(track));
    result.result.set("text", ctx.link.view().document);
    return result;
}

}  // namespace

OpResult configGetOp(OpContext& ctx) {
    ctx.beginHistory("config get");
    OpResult result;
    if (fetchDocument(ctx, result)) {
        std::string text = ctx.link.view().document;
        result.result.set("text", text);
        result.result.set("document", Json::parse(text).release());
    }
    ctx.finishHistory(result);
    return result;
}

OpResult configSetOp(OpContext& ctx) {
    json_t* given = json_object_get(ctx.request.get(), "document");
    std::string text;
    if (json_is_string(given)) {
        text = json_string_value(given);
    } else if (json_is_object(given)) {
        text = Json(json_incref(given)).dump(0);
    } else {
        return OpResult::failed(OpResult::Invalid, "config set needs a \"document\"");
    }
    if (text.size() > vdcontrol::kMaxDocumentBytes)
        return OpResult::failed(OpResult::Invalid, "the document is larger than 8 MiB");
    Document candidate;
    std::string error;
    if (!vdcontrol::parseDocument(text, candidate, error))
        return OpResult::failed(OpResult::Failed, "the document is refused: " + error);

    ctx.beginHistory("config set");
    Document before;
    OpResult result;
    ChangeTurns::Turn turn;
    if (ctx.awaitChangeTurn(turn, result) && reference(ctx, before, result)) {
        if (!vdcontrol::checkAgainst(candidate, before, error))
            result = OpResult::failed(OpResult::Failed, "the document is refused: " + error);
        else
            result = apply(ctx, before, candidate);
    }
    ctx.finishHistory(result);
    return result;
}

OpResult setValueOp(OpContext& ctx) {
    std::string module = ctx.request.text("module");
    std::string setting = ctx.request.text("setting");
    json_t* value = json_object_get(ctx.request.get(), "value");
    if (module.empty() || setting.empty() || !json_is_string(value))
        return OpResult::failed(OpResult::Invalid,
                                "set needs a \"module\", a \"setting\" and a text \"value\"");
    ctx.beginHistory("set", {"module", "setting", "value"});
    Document before;
    OpResult result;
    ChangeTurns::Turn turn;
    if (ctx.awaitChangeTurn(turn, result) && reference(ctx, before, result)) {
        Document candidate = before;
        std::string error;
        if (!vdcontrol::setValue(candidate, module, setting,
                                 std::string(json_string_value(value), json_string_length(value)),
                                 error))
            result = OpResult::failed(OpResult::Invalid, error);
        else
            result = apply(ctx, before, candidate);
    }
    ctx.finishHistory(result);
    return result;
}

OpResult reapplyConfiguration(OpContext& ctx) {
    OpResult result;
    ChangeTurns::Turn turn;
    if (!ctx.awaitChangeTurn(turn, result))
        return result;
    // The document as the daemon sent it last, before it looks at the device
    // again: what moved shows against it.
    Document previous;
    std::string error;
    bool known = vdcontrol::parseDocument(ctx.link.view().document, previous, error);
    // First the daemon makes the folders of its mode (the secure folder, the
    // work profile's), then it corrects its document and restarts.
    ctx.reply.progress("the daemon refreshes its folders");
    QueuedCommand refresh;
    refresh.text = "refresh_config";
    CommandTrack track;
    result = ctx.runCommand(refresh, track);
    if (result.kind != OpResult::Ok)
        return result;
    Document current;
    if (!reference(ctx, current, result))
        return result;
    ctx.reply.progress("the daemon applies its configuration to the device as it is now");
    result = apply(ctx, known ? previous : current, current);
    return result;
}

}  // namespace vdservice
