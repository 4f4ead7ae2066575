#include "control/service/info_ops.h"

#include "config/slider_ranges.h"
#include "control/common/config_document.h"
#include "control/service/config_ops.h"
#include "control/service/device_state.h"
#include "control/service/profile.h"

namespace vdservice {

using vdcontrol::Json;

namespace {

// Zero and negative times mean "not known yet" and become null, so a client never shows them as a
// date in 1970.
json_t* timeOrNull(int64_t ms) {
    return ms > 0 ? json_integer(ms) : json_null();
}

// Takes over the caller's reference to `fallback` in both cases: it is returned when the text does
// not parse and released when it does. A caller can therefore pass a fresh json_object() or
// json_array() inline and must not release it.
json_t* parsedOr(const std::string& text, json_t* fallback) {
    Json parsed = Json::parse(text);
    if (!parsed) {
        return fallback;
    }
    json_decref(fallback);
    return parsed.release();
}

// Each setting with its type, choices and, for a number the daemon knows
// limits of, its range.
json_t* entriesJson(const vdcontrol::ModuleSettings& m) {
    // Built as an array, so two settings of the same name both stay visible and keep their order.
    json_t* entries = json_array();
    for (const vdcontrol::Setting& s : m.settings) {
        json_t* choices = json_array();
        for (const std::string& c : s.list)
            json_array_append_new(choices, json_stringn(c.data(), c.size()));
        // The limits are looked up for "int" settings only and are read only after the lookup has
        // succeeded; in other cases the range is null. The test order matters, because `limits` is
        // filled by the lookup.
        SliderLimits limits;
        json_t* range = s.type == "int" && findSliderLimits(m.name, s.name, limits)
                                ? json_pack("{s:i,s:i,s:i,s:i}", "min", limits.minimum, "max",
                                            limits.maximum, "default", limits.defaultValue, "step",
                                            limits.step)
                                : json_null();
        // The texts are packed with their byte lengths, and "o" hands the references of `choices`
        // and `range` to the new object, so neither is released here.
        json_array_append_new(
                entries, json_pack("{s:s%,s:s%,s:s%,s:o,s:o}", "name", s.name.data(), s.name.size(),
                                   "type", s.type.data(), s.type.size(), "value", s.value.data(),
                                   s.value.size(), "list", choices, "range", range));
    }
    return entries;
}

// Goes through the daemon's last document and joins each module with its version by name. The
// module order is that of the document, not that of the version list.
json_t* modulesJson(const DaemonView& view) {
    json_t* modules = json_array();
    for (const vdcontrol::ModuleSettings& m : lastDocument(view)) {
        json_t* module = json_object();
        json_object_set_new(module, "name", json_string(m.name.c_str()));
        std::string version;
        // The loop does not stop at a match, so the last version reported under a name wins. A
        // module without one gets null.
        for (const auto& pair : view.versions) {
            if (pair.first == m.name)
                version = pair.second;
        }
        json_object_set_new(module, "version",
                            version.empty() ? json_null() : json_string(version.c_str()));
        // Three answers are possible: null when the module yields no enable value, true for
        // exactly "true", false for any other text.
        std::string enable = vdcontrol::enableValue(m);
        json_object_set_new(module, "enabled",
                            enable.empty() ? json_null() : json_boolean(enable == "true"));
        // The same values go out twice: here keyed by name for direct lookup, where a repeated
        // name keeps its last value, and in "entries" as a list with type, choices and range.
        json_t* settings = json_object();
        for (const vdcontrol::Setting& s : m.settings)
            json_object_set_new(settings, s.name.c_str(),
                                json_stringn(s.value.data(), s.value.size()));
        json_object_set_new(module, "settings", settings);
        json_object_set_new(module, "entries", entriesJson(m));
        json_array_append_new(modules, module);
    }
    return modules;
}

}  // namespace

// Everything taken from `view` belongs to one snapshot. Polling and the queue are asked from the
// link separately, so they can be slightly newer than the rest.
OpResult statusOp(OpContext& ctx) {
    DaemonView view = ctx.link.view();
    OpResult result;
    Json& r = result.result;
    // A negative state stands for "none reported" and becomes null, while 0 is a real state and is
    // sent as a number.
    r.set("state", view.state >= 0 ? json_integer(view.state) : json_null());
    r.set("state_name", stateName(view.state));
    r.set("state_time_ms", timeOrNull(view.stateMs));
    r.set("polling", json_boolean(ctx.link.polling()));
    r.set("last_contact_ms", timeOrNull(view.lastContactMs));
    json_t* versions = json_array();
    for (const auto& pair : view.versions)
        json_array_append_new(versions, json_pack("{s:s,s:s}", "name", pair.first.c_str(),
                                                  "version", pair.second.c_str()));
    r.set("versions", versions);
    bool secure = secureModeOn();
    r.set("storage",
          json_pack("{s:s,s:s,s:b}", "root", storageRoot().c_str(), "mode",
                    secure ? "secure" : "normal", "remembered", storageRootRemembered()));
    // Below 0 is unknown and gives null, 1 gives true, and 0 or another positive number gives
    // false.
    r.set("notifications",
          view.notifications >= 0 ? json_boolean(view.notifications == 1) : json_null());
    r.set("modules", modulesJson(view));
    r.set("document_time_ms", timeOrNull(view.documentMs));
    json_t* statuses = json_object();
    // One entry per key of the map, so a client finds a status by its key and needs no search.
    for (const auto& entry : view.statuses) {
        const StatusReport& s = entry.second;
        json_object_set_new(statuses, entry.first.c_str(),
                            json_pack("{s:i,s:s,s:s,s:I}", "status", s.status, "result",
                                      s.result.c_str(), "detail", s.detail.c_str(), "time_ms",
                                      static_cast<json_int_t>(s.timeMs)));
    }
    r.set("statuses", statuses);
    // The daemon's error text is embedded as JSON, not as a quoted string. Text that does not
    // parse shows as an empty object, so the field keeps its place.
    r.set("config_errors",
          json_pack("{s:o,s:o}", "errors", parsedOr(view.configErrors, json_object()), "time_ms",
                    timeOrNull(view.configErrorsMs)));
    json_t* queue = json_array();
    for (const CommandTrack& t : ctx.link.pending())
        json_array_append_new(
                queue, json_pack("{s:I,s:s,s:b,s:I}", "id", static_cast<json_int_t>(t.command.id),
                                 "command", t.command.text.c_str(), "delivered",
                                 t.phase == CommandTrack::Delivered, "queued_ms",
                                 static_cast<json_int_t>(t.command.queuedMs)));
    r.set("queue", queue);
    json_t* profile = json_object();
    // Defaults are filled in before sending, so the client sees the values in effect and not just
    // those that were stored.
    for (const auto& entry : withDefaults(ctx.store.profile()))
        json_object_set_new(profile, entry.first.c_str(), json_string(entry.second.c_str()));
    r.set("profile", profile);
    return result;
}

OpResult historyOp(OpContext& ctx) {
    json_t* given = json_object_get(ctx.request.get(), "limit");
    long long limit = json_is_integer(given) ? json_integer_value(given) : 50;
    if ((given != nullptr && !json_is_integer(given)) || limit < 1 || limit > 100000)
        return OpResult::failed(OpResult::Invalid, "the history limit must be 1 to 100000");
    json_t* before = json_object_get(ctx.request.get(), "before");
    if (before != nullptr && (!json_is_integer(before) || json_integer_value(before) < 1))
        return OpResult::failed(OpResult::Invalid, "\"before\" is the id of an entry");
    json_t* reads = json_object_get(ctx.request.get(), "reads");
    if (reads != nullptr && !json_is_boolean(reads))
        return OpResult::failed(OpResult::Invalid, "\"reads\" is true or false");
    // Requests that only read what the daemon holds.
    std::vector<std::string> skipped;
    if (json_is_false(reads))
        skipped = {"config get", "refresh-state", "fresh-connect"};
    OpResult result;
    json_t* entries = json_array();
    bool truncated = false;
    for (const HistoryEntry& e : ctx.store.history(
                 static_cast<int>(limit), before != nullptr ? json_integer_value(before) : 0,
                 skipped, Store::kMaxHistoryAnswer, &truncated)) {
        json_t* entry = json_object();
        json_object_set_new(entry, "id", json_integer(e.id));
        json_object_set_new(entry, "time_ms", json_integer(e.timeMs));
        json_object_set_new(entry, "who", json_string(e.who.c_str()));
        json_object_set_new(entry, "operation", json_string(e.operation.c_str()));
        json_object_set_new(entry, "request", parsedOr(e.request, json_object()));
        json_object_set_new(entry, "changes", parsedOr(e.changes, json_array()));
        json_object_set_new(entry, "answer", parsedOr(e.answer, json_object()));
        json_object_set_new(entry, "outcome", json_string(e.outcome.c_str()));
        json_object_set_new(entry, "finished_ms", timeOrNull(e.finishedMs));
        json_array_append_new(entries, entry);
    }
    result.result.set("entries", entries);
    // Older entries were left out to keep the answer within its size.
    result.result.set("truncated", json_boolean(truncated));
    return result;
}

OpResult profileOp(OpContext& ctx) {
    std::string key = ctx.request.text("key");
    json_t* value = json_object_get(ctx.request.get(), "value");
    std::map<std::string, std::string> values = withDefaults(ctx.store.profile());
    OpResult result;
    if (key.empty()) {
        json_t* all = json_object();
        json_t* described = json_array();
        for (const ProfileKey& k : profileKeys()) {
            json_object_set_new(all, k.name, json_string(values[k.name].c_str()));
            json_array_append_new(described,
                                  json_pack("{s:s,s:s,s:s}", "key", k.name, "value",
                                            values[k.name].c_str(), "description", k.description));
        }
        result.result.set("profile", all);
        result.result.set("keys", described);
        return result;
    }
    if (profileKey(key) == nullptr)
        return OpResult::failed(OpResult::Invalid, "unknown profile key \"" + key + "\"");
    if (value == nullptr) {
        result.result.set("key", key);
        result.result.set("value", values[key]);
        return result;
    }
    if (!json_is_string(value))
        return OpResult::failed(OpResult::Invalid, "a profile value is a text");
    std::string text(json_string_value(value), json_string_length(value));
    std::string reason;
    if (!checkProfileValue(key, text, reason))
        return OpResult::failed(OpResult::Invalid, reason);
    ctx.beginHistory("profile", {"key", "value"});
    if (!ctx.store.setProfile(key, text))
        result = OpResult::failed(OpResult::Failed,
                                  "cannot store the profile: " + ctx.store.lastError());
    // The daemon asks where to log only when it builds or applies its
    // configuration: hand it its document back, so the modules move to the
    // folders the new answer gives at once.
    if (result.kind == OpResult::Ok && affectsTheDaemonsFolders(key) && text != values[key] &&
        ctx.link.polling()) {
        OpResult applied = reapplyConfiguration(ctx);
        result.result.set("configuration", json_deep_copy(applied.result.get()));
        if (applied.kind != OpResult::Ok)
            result = OpResult::failed(applied.kind,
                                      "the profile is changed, but the daemon's "
                                      "configuration: " +
                                              applied.error);
    }
    result.result.set("key", key);
    result.result.set("value", text);
    ctx.finishHistory(result,
                      vdcontrol::changesJson({{"profile", key, values[key], text, "", ""}}));
    return result;
}

}  // namespace vdservice
