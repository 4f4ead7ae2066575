#include "control/vdctl/render_history.h"

#include <stdio.h>

#include <algorithm>

#include "control/vdctl/render.h"

namespace vdctl {

namespace {

const char* const kStateNames[] = {"stopped", "running", "transition"};
const char* const kDeleteWhat[] = {"logs and backups", "logs", "backups"};

std::string str(json_t* v) {
    return std::string(json_string_value(v), json_string_length(v));
}

std::string join(const std::vector<std::string>& parts, const char* between) {
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : between) + part;
    return out;
}

// A value no rule knows, compact: a text as it is, a list's items between
// commas, an object's members as "key: value" in brackets.
std::string plain(json_t* v) {
    if (json_is_string(v))
        return str(v);
    if (json_is_integer(v))
        return std::to_string(json_integer_value(v));
    if (json_is_real(v)) {
        char text[32];
        snprintf(text, sizeof(text), "%g", json_real_value(v));
        return text;
    }
    if (json_is_boolean(v))
        return json_is_true(v) ? "true" : "false";
    std::vector<std::string> parts;
    if (json_is_array(v)) {
        size_t i;
        json_t* item;
        json_array_foreach(v, i, item) parts.push_back(plain(item));
        return parts.empty() ? "none" : join(parts, ", ");
    }
    if (json_is_object(v)) {
        const char* key;
        json_t* member;
        json_object_foreach(v, key, member)
                parts.push_back(std::string(key) + ": " + plain(member));
        return parts.empty() ? "none" : "(" + join(parts, ", ") + ")";
    }
    return "none";
}

std::string stateName(json_t* v) {
    long long s = json_is_integer(v) ? json_integer_value(v) : -1;
    return s >= 0 && s <= 2 ? kStateNames[s] : "state " + plain(v);
}

std::string deleteType(json_t* v) {
    long long t = json_integer_value(v);
    return "type " + std::to_string(t) +
           (t >= 0 && t <= 2 ? std::string(" (") + kDeleteWhat[t] + ")" : "");
}

// The members of an object that the rules have not taken yet; what is left
// is shown as "key: value".
class Fields {
  public:
    explicit Fields(json_t* object)
        : rest_(json_is_object(object) ? json_copy(object) : json_object()) {}
    ~Fields() { json_decref(rest_); }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    bool has(const char* key, json_type type) const {
        json_t* v = json_object_get(rest_, key);
        return v != nullptr &&
               (json_typeof(v) == type || (type == JSON_TRUE && json_typeof(v) == JSON_FALSE));
    }
    // The member when it is of `type` (JSON_TRUE: a truth value), taken out;
    // else null, and it stays for the fallback. It lives as long as the
    // object does.
    json_t* take(const char* key, json_type type) {
        if (!has(key, type))
            return nullptr;
        json_t* v = json_object_get(rest_, key);
        json_object_del(rest_, key);
        return v;
    }
    json_t* text(const char* key) { return take(key, JSON_STRING); }
    json_t* integer(const char* key) { return take(key, JSON_INTEGER); }
    json_t* truth(const char* key) { return take(key, JSON_TRUE); }
    json_t* array(const char* key) { return take(key, JSON_ARRAY); }
    json_t* object(const char* key) { return take(key, JSON_OBJECT); }

    void rest(std::vector<std::string>& out) const {
        const char* key;
        json_t* v;
        json_object_foreach(rest_, key, v) out.push_back(std::string(key) + ": " + plain(v));
    }

  private:
    json_t* rest_;  // a shallow copy: the values are the object's own
};

// A member as a text; "" when it is missing or null.
std::string textOf(json_t* object, const char* key) {
    json_t* v = json_object_get(object, key);
    if (v == nullptr || json_is_null(v))
        return "";
    return json_is_string(v) ? str(v) : plain(v);
}

// "MODULE / SETTING: " of {module, setting}; "" without a module.
std::string where(json_t* p) {
    std::string module = textOf(p, "module"), setting = textOf(p, "setting");
    if (module.empty())
        return "";
    return module + (setting.empty() ? "" : " / " + setting) + ": ";
}

// "MODULE / SETTING: message", from {module, setting, message} or from the
// daemon's report {MODULE: {SETTING: message}}.
void problemLines(json_t* p, const std::string& prefix, std::vector<std::string>& out) {
    if (json_is_object(p) && json_is_string(json_object_get(p, "message"))) {
        out.push_back(prefix + where(p) + textOf(p, "message"));
    } else if (json_is_object(p)) {
        const char* module;
        json_t* settings;
        json_object_foreach(p, module, settings) {
            if (!json_is_object(settings)) {
                out.push_back(prefix + module + ": " + plain(settings));
                continue;
            }
            const char* setting;
            json_t* message;
            json_object_foreach(settings, setting, message) {
                out.push_back(prefix + module + " / " + setting + ": " + plain(message));
            }
        }
    } else {
        out.push_back(prefix + plain(p));
    }
}

// "removed N files, SIZE from FOLDER: a, b (and 3 more)"
std::string removedLine(json_t* r) {
    if (!json_is_object(r) || !json_is_string(json_object_get(r, "folder")))
        return "removed " + plain(r);
    long long files = json_integer_value(json_object_get(r, "files"));
    std::vector<std::string> names;
    size_t i;
    json_t* name;
    json_array_foreach(json_object_get(r, "names"), i, name) names.push_back(plain(name));
    std::string line = "removed " + std::to_string(files) + (files == 1 ? " file, " : " files, ") +
                       sizeText(json_integer_value(json_object_get(r, "bytes"))) + " from " +
                       textOf(r, "folder");
    if (!names.empty())
        line += ": " + join(names, ", ");
    if (files > static_cast<long long>(names.size()) && !names.empty())
        line += " (and " + std::to_string(files - static_cast<long long>(names.size())) + " more)";
    return line;
}

void answerLines(json_t* answer, std::vector<std::string>& out) {
    Fields f(answer);
    size_t i;
    json_t* item;
    if (json_t* v = f.text("error"))
        out.push_back(str(v));
    if (json_t* v = f.array("refused"))
        json_array_foreach(v, i, item) out.push_back(plain(item));
    if (json_t* v = f.array("not_taken")) {
        json_array_foreach(v, i, item) {
            out.push_back(where(item) + textOf(item, "message") + " (asked \"" +
                          textOf(item, "asked") + "\", kept \"" + textOf(item, "kept") + "\")");
        }
    }
    if (json_t* v = f.array("errors"))
        json_array_foreach(v, i, item) problemLines(item, "", out);
    if (json_t* v = f.array("outstanding"))
        json_array_foreach(v, i, item) problemLines(item, "still outstanding: ", out);
    if (json_t* v = f.array("states")) {
        std::vector<std::string> names;
        json_array_foreach(v, i, item) names.push_back(stateName(item));
        if (!names.empty())
            out.push_back("run state: " + join(names, " -> "));
    }
    if (json_t* v = f.integer("state"))
        out.push_back("run state now: " + stateName(v));
    // A status the daemon reported: a bug report's, a backup's ...
    if (f.has("status", JSON_INTEGER) || f.has("result", JSON_STRING)) {
        json_t* status = f.integer("status");
        json_t* result = f.text("result");
        json_t* code = f.text("code");
        json_t* time = f.integer("time_ms");
        json_t* detail = f.text("detail");
        json_t* device = f.text("device_path");
        json_t* host = f.text("host_path");
        std::string line = result != nullptr ? str(result) : "";
        std::vector<std::string> inside;
        if (status != nullptr && line.empty())
            line = "status " + plain(status);
        else if (status != nullptr)
            inside.push_back("status " + plain(status));
        if (code != nullptr && json_string_length(code) > 0)
            inside.push_back("code " + str(code));
        if (time != nullptr)
            inside.push_back("at " + localTime(json_integer_value(time)));
        if (line.empty())
            line = "status";
        if (!inside.empty())
            line += " (" + join(inside, ", ") + ")";
        std::string path = device != nullptr ? str(device) : "";
        if (path.empty() && detail != nullptr)
            path = str(detail);
        if (!path.empty())
            line += ": " + path;
        out.push_back(line);
        if (host != nullptr && json_string_length(host) > 0)
            out.push_back("host path: " + str(host));
    }
    if (json_t* v = f.integer("type"))
        out.push_back(deleteType(v));
    if (json_t* v = f.integer("delete_status"))
        out.push_back("delete status " + plain(v));
    if (json_t* v = f.truth("reset_done"))
        out.push_back(json_is_true(v) ? "reset done" : "reset not done");
    if (json_t* v = f.array("removed")) {
        json_array_foreach(v, i, item) out.push_back(removedLine(item));
        if (json_array_size(v) == 0)
            out.push_back("nothing removed");
    }
    if (json_t* v = f.truth("secure")) {
        std::string line = std::string("secure mode ") + (json_is_true(v) ? "on" : "off");
        if (json_t* changed = f.truth("changed"))
            line += json_is_true(changed) ? ", switched" : ", unchanged";
        if (json_t* forced = f.truth("forced"); forced != nullptr && json_is_true(forced))
            line += ", kept on by the API level or the work profile";
        out.push_back(line);
    }
    if (f.has("key", JSON_STRING) && f.has("value", JSON_STRING)) {
        std::string key = str(f.text("key"));
        out.push_back(key + " = " + str(f.text("value")));
    }
    if (json_t* v = f.truth("document_sent"); v != nullptr && json_is_true(v))
        out.push_back("document sent");
    if (json_t* v = f.truth("restarted"); v != nullptr && json_is_true(v))
        out.push_back("the changed modules restarted");
    if (json_t* v = f.array("changes"))
        json_array_foreach(v, i, item) out.push_back(changeLine(item));
    if (json_t* v = f.array("changed_meanwhile"))
        json_array_foreach(v, i, item)
                out.push_back("changed meanwhile by the daemon: " + changeLine(item));
    if (json_t* v = f.object("configuration"))
        answerLines(v, out);
    if (json_t* v = f.text("note"))
        out.push_back(str(v));
    if (json_t* v = f.text("not_kept"))
        out.push_back("too large to keep (" + str(v) + ")");
    f.rest(out);
}

std::string requestWords(json_t* request) {
    Fields f(request);
    std::vector<std::string> parts;
    if (f.has("module", JSON_STRING) && f.has("setting", JSON_STRING) &&
        f.has("value", JSON_STRING)) {
        std::string module = str(f.text("module")), setting = str(f.text("setting"));
        std::string value = str(f.text("value"));
        parts.push_back(module + " / " + setting + " = " + (value.empty() ? "\"\"" : value));
    }
    if (f.has("key", JSON_STRING) && f.has("value", JSON_STRING)) {
        std::string key = str(f.text("key")), value = str(f.text("value"));
        parts.push_back(key + " = " + (value.empty() ? "\"\"" : value));
    }
    if (json_t* v = f.integer("type"))
        parts.push_back(deleteType(v));
    if (json_t* v = f.truth("secure"))
        parts.push_back(json_is_true(v) ? "on" : "off");
    f.rest(parts);
    return join(parts, ", ");
}

}  // namespace

std::string changeLine(json_t* c) {
    // The last change of a list too long to keep says how many more there were.
    if (textOf(c, "module") == "...")
        return textOf(c, "setting");
    std::string from = textOf(c, "from_choice"), to = textOf(c, "to_choice");
    if (from.empty())
        from = textOf(c, "from");
    if (to.empty())
        to = textOf(c, "to");
    return textOf(c, "module") + " / " + textOf(c, "setting") + ": \"" + from + "\" -> \"" + to +
           "\"";
}

std::string sizeText(long long bytes) {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    snprintf(text, sizeof(text), value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

EntryWords entryWords(json_t* entry) {
    EntryWords words;
    json_t* request = json_object_get(entry, "request");
    if (json_is_object(request))
        words.request = requestWords(request);
    else if (request != nullptr && !json_is_null(request))
        words.request = plain(request);
    json_t* changes = json_object_get(entry, "changes");
    size_t i;
    json_t* c;
    json_array_foreach(changes, i, c) {
        words.changes.push_back(changeLine(c));
    }
    if (changes != nullptr && !json_is_array(changes) && !json_is_null(changes))
        words.changes.push_back(plain(changes));
    json_t* answer = json_object_get(entry, "answer");
    std::vector<std::string> lines;
    json_t* operation = json_object_get(entry, "operation");
    if (json_is_string(operation) && str(operation) == "config problems" && json_is_object(answer))
        problemLines(answer, "", lines);  // the daemon's report as it sent it
    else if (json_is_object(answer))
        answerLines(answer, lines);
    else if (answer != nullptr && !json_is_null(answer))
        lines.push_back(plain(answer));
    // A fact is told once: the refusal that is the error, a change the
    // answer repeats.
    for (const std::string& line : lines) {
        auto seen = [&](const std::vector<std::string>& in) {
            return std::find(in.begin(), in.end(), line) != in.end();
        };
        if (!seen(words.changes) && !seen(words.answer))
            words.answer.push_back(line);
    }
    return words;
}

}  // namespace vdctl
