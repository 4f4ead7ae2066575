#include "control/service/config_ops.h"

#include <string>
#include <vector>

#include "control/common/config_document.h"
#include "control/service/config_problems.h"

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
    // The view may still hold a document from an earlier command, so only this flag shows that the
    // text there answers this request.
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

using Problem = ConfigProblem;

json_t* problemJson(const Problem& p) {
    return json_pack("{s:s,s:s,s:s%}", "module", p.module.c_str(), "setting", p.setting.c_str(),
                     "message", p.message.data(), p.message.size());
}

// A value as a person knows it: a list setting's choice, else the value.
std::string shown(const vdcontrol::Setting* setting, const std::string& value) {
    std::string choice = setting != nullptr ? vdcontrol::choiceOf(*setting, value) : "";
    return choice.empty() ? value : choice;
}

// What a change asks: `candidate`, made on `read` (the daemon's document
// as the change read it). A change of named settings (`named` set) is
// carried onto the daemon's newest document when the daemon fetches it; a
// whole document replaces it. `since`, when set, is what the changes and
// the settings asked are judged against instead of the document changed.
struct Change {
    const Document& read;
    const Document& candidate;
    const std::vector<vdcontrol::SettingChange>* named = nullptr;
    const Document* since = nullptr;
};

// Sends the change and judges the daemon's answer by the settings it
// changes: a problem the daemon reports for one of them, or a value of
// theirs it did not take, fails the change. Problems of the other settings
// are outstanding, shown apart, and fail nothing.
OpResult apply(OpContext& ctx, const Change& change) {
    QueuedCommand command;
    command.text = "config_set:";
    command.payload = vdcontrol::serializeDocument(change.candidate);
    if (change.named != nullptr)
        command.settings = vdcontrol::changesJson(*change.named);
    CommandTrack track;
    OpResult result = ctx.runCommand(command, track);
    if (result.kind != OpResult::Ok)
        return result;

    // The daemon's document the change was made on when it was fetched, and
    // what the daemon was handed.
    std::string error;
    Document fetchedOn = change.read;
    Document handed = change.candidate;
    if (track.fetched && (!vdcontrol::parseDocument(track.fetchedOn, fetchedOn, error) ||
                          !vdcontrol::parseDocument(track.handed, handed, error))) {
        fetchedOn = change.read;
        handed = change.candidate;
    }
    const Document& before = change.since != nullptr ? *change.since : fetchedOn;
    Document after = before;
    if (track.documentSent && !vdcontrol::parseDocument(ctx.link.view().document, after, error))
        after = before;
    std::vector<vdcontrol::SettingChange> asked =
            change.named != nullptr && change.since == nullptr
                    ? *change.named
                    : vdcontrol::diffDocuments(before, handed);
    auto isAsked = [&](const std::string& module, const std::string& setting) {
        for (const vdcontrol::SettingChange& a : asked) {
            if (a.module == module && a.setting == setting)
                return true;
        }
        return false;
    };

    json_t* errors = json_array();
    json_t* outstanding = json_array();
    std::vector<Problem> problems = configProblemsOf(track.errorReports);
    for (const Problem& p : problems)
        json_array_append_new(isAsked(p.module, p.setting) ? errors : outstanding, problemJson(p));

    // One line per refused value: what was asked, why, and what was kept.
    std::vector<std::string> refusals;
    if (!track.refusal.empty())
        refusals.push_back(track.refusal);
    json_t* notTaken = json_array();
    for (const vdcontrol::SettingChange& a : asked) {
        const vdcontrol::Setting* now = vdcontrol::findSetting(after, a.module, a.setting);
        std::string why;
        for (const Problem& p : problems) {
            if (p.module == a.module && p.setting == a.setting)
                why += (why.empty() ? "" : "; ") + p.message;
        }
        std::string where = a.module + " / " + a.setting + ": ";
        if (now != nullptr && now->value != a.to) {
            json_array_append_new(
                    notTaken, json_pack("{s:s,s:s,s:s%,s:s%,s:s%}", "module", a.module.c_str(),
                                        "setting", a.setting.c_str(), "asked", a.to.data(),
                                        a.to.size(), "kept", now->value.data(), now->value.size(),
                                        "message", why.data(), why.size()));
            // The plug-ins' own messages say what they refused and kept.
            refusals.push_back(where +
                               (why.empty() ? "the daemon kept \"" + shown(now, now->value) +
                                                      "\" instead of \"" + shown(now, a.to) + "\""
                                            : why));
        } else if (!why.empty()) {
            refusals.push_back(where + why);
        }
    }
    bool restarted = false;
    for (int s : track.states)
        restarted = restarted || s == 2;

    if (!track.documentSent) {
        result = OpResult::failed(OpResult::Failed,
                                  "the daemon applied the document but did not send it back");
    } else if (!refusals.empty()) {
        std::string more = refusals.size() > 1
                                   ? " (and " + std::to_string(refusals.size() - 1) + " more)"
                                   : "";
        result = OpResult::failed(OpResult::Failed, refusals[0] + more);
    }
    std::vector<vdcontrol::SettingChange> changes = vdcontrol::diffDocuments(before, after);
    result.result.set("changes", changesArray(changes));
    // What the daemon changed by itself while the change waited for it: a
    // whole document replaced it, named settings were made on it.
    result.result.set("changed_meanwhile",
                      changesArray(vdcontrol::diffDocuments(change.read, fetchedOn)));
    result.result.set("errors", errors);
    result.result.set("outstanding", outstanding);
    result.result.set("not_taken", notTaken);
    json_t* refused = json_array();
    for (const std::string& line : refusals)
        json_array_append_new(refused, json_string(line.c_str()));
    result.result.set("refused", refused);
    // Nothing changed, nothing restarted worth telling.
    result.result.set("restarted", json_boolean(restarted && !changes.empty()));
    result.result.set("states", statesJson(track));
    result.result.set("text", ctx.link.view().document);
    return result;
}

// The answer to a change that changes nothing: no command is sent.
OpResult unchanged(OpContext& ctx) {
    OpResult result;
    result.result.set("changes", json_array());
    result.result.set("changed_meanwhile", json_array());
    result.result.set("errors", json_array());
    result.result.set("outstanding", json_array());
    result.result.set("not_taken", json_array());
    result.result.set("refused", json_array());
    result.result.set("restarted", json_false());
    result.result.set("states", json_array());
    result.result.set("text", ctx.link.view().document);
    return result;
}

}  // namespace

OpResult configGetOp(OpContext& ctx) {
    ctx.beginHistory("config get");
    OpResult result;
    if (fetchDocument(ctx, result)) {
        // A copy, so "text" and "document" come from the same reading of the view.
        std::string text = ctx.link.view().document;
        result.result.set("text", text);
        result.result.set("document", Json::parse(text).release());
    }
    ctx.finishHistory(result);
    return result;
}

namespace {

// The request's document named `key`, parsed; false with `result` set.
bool requestedDocument(OpContext& ctx, const char* key, Document& document, OpResult& result) {
    json_t* given = json_object_get(ctx.request.get(), key);
    std::string text;
    if (json_is_string(given)) {
        text = json_string_value(given);
    } else if (json_is_object(given)) {
        text = Json(json_incref(given)).dump(0);
    } else {
        result = OpResult::failed(OpResult::Invalid,
                                  std::string("config set needs a \"") + key + "\"");
        return false;
    }
    if (text.size() > vdcontrol::kMaxDocumentBytes) {
        result = OpResult::failed(OpResult::Invalid,
                                  std::string("the ") + key + " is larger than 8 MiB");
        return false;
    }
    std::string error;
    if (!vdcontrol::parseDocument(text, document, error)) {
        result = OpResult::failed(OpResult::Failed,
                                  std::string("the ") + key + " is refused: " + error);
        return false;
    }
    return true;
}

// A change of named settings, made on the daemon's document once it is
// this change's turn.
OpResult changeSettings(OpContext& ctx, const std::vector<vdcontrol::SettingChange>& named) {
    Document before;
    OpResult result;
    ChangeTurns::Turn turn;
    if (ctx.awaitChangeTurn(turn, result) && reference(ctx, before, result)) {
        Document candidate = before;
        std::string error;
        if (!vdcontrol::applyChanges(candidate, named, error))
            result = OpResult::failed(OpResult::Failed, "the change is refused: " + error);
        else if (vdcontrol::diffDocuments(before, candidate).empty())
            result = unchanged(ctx);
        else
            result = apply(ctx, Change{before, candidate, &named});
    }
    return result;
}

}  // namespace

OpResult configSetOp(OpContext& ctx) {
    Document candidate, base;
    OpResult result;
    if (!requestedDocument(ctx, "document", candidate, result))
        return result;
    // With the document it was edited from, only the settings edited are the
    // change: what the daemon changed since that was read stays.
    bool edited = json_object_get(ctx.request.get(), "base") != nullptr;
    std::string error;
    if (edited) {
        if (!requestedDocument(ctx, "base", base, result))
            return result;
        if (!vdcontrol::checkAgainst(candidate, base, error))
            return OpResult::failed(OpResult::Failed,
                                    "the document is refused: against its base, " + error);
    }

    ctx.beginHistory("config set");
    if (edited) {
        result = changeSettings(ctx, vdcontrol::diffDocuments(base, candidate));
        ctx.finishHistory(result);
        return result;
    }
    Document before;
    ChangeTurns::Turn turn;
    if (ctx.awaitChangeTurn(turn, result) && reference(ctx, before, result)) {
        if (!vdcontrol::checkAgainst(candidate, before, error))
            result = OpResult::failed(OpResult::Failed, "the document is refused: " + error);
        else if (vdcontrol::diffDocuments(before, candidate).empty())
            result = unchanged(ctx);
        else
            result = apply(ctx, Change{before, candidate});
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
        // The value as the daemon keeps it (a list's index), by name.
        std::vector<vdcontrol::SettingChange> named(1);
        named[0].module = module;
        named[0].setting = setting;
        if (!vdcontrol::setValue(candidate, module, setting,
                                 std::string(json_string_value(value), json_string_length(value)),
                                 error)) {
            result = OpResult::failed(OpResult::Invalid, error);
        } else {
            named[0].to = vdcontrol::findSetting(candidate, module, setting)->value;
            if (vdcontrol::diffDocuments(before, candidate).empty())
                result = unchanged(ctx);
            else
                result = apply(ctx, Change{before, candidate, &named});
        }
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
    // It names no setting: the daemon is handed its own newest document.
    std::vector<vdcontrol::SettingChange> none;
    result = apply(ctx, Change{current, current, &none, known ? &previous : &current});
    return result;
}

}  // namespace vdservice
