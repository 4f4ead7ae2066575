#include "control/vdctl/render.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "control/vdctl/render_history.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

// Gives strings, integers and booleans as text, so a column can print a field whatever its scalar
// type: 3 becomes "3". A missing field, null, an array or an object gives "".
std::string text(json_t* object, const char* key) {
    json_t* v = json_object_get(object, key);
    if (json_is_string(v))
        return json_string_value(v);
    if (json_is_integer(v))
        return std::to_string(json_integer_value(v));
    if (json_is_boolean(v))
        return json_is_true(v) ? "true" : "false";
    return "";
}

long long integer(json_t* object, const char* key) {
    json_t* v = json_object_get(object, key);
    return json_is_integer(v) ? json_integer_value(v) : 0;
}

// Treats 0 as no time, which is also what integer() gives for a missing field, so an event that
// never happened prints "-" and not a date in 1970.
std::string clock(json_t* object, const char* key) {
    long long ms = integer(object, key);
    return ms > 0 ? localTime(ms) : "-";
}

}  // namespace

std::string localTime(long long ms) {
    // Milliseconds are cut off, not rounded: 1999 becomes second 1.
    time_t seconds = static_cast<time_t>(ms / 1000);
    struct tm parts;
    localtime_r(&seconds, &parts);
    char out[32];
    strftime(out, sizeof(out), "%Y-%m-%d %H:%M:%S", &parts);
    return out;
}

void printJson(const Json& result) {
    char* dumped = json_dumps(result.get(), JSON_INDENT(2));
    // Falls back to "{}" so that a reader of --json output still gets valid JSON.
    printf("%s\n", dumped != nullptr ? dumped : "{}");
    free(dumped);
}

void printStatus(const Json& result) {
    json_t* r = result.get();
    json_t* state = json_object_get(r, "state");
    if (json_is_integer(state))
        printf("state          %s (%lld) since %s\n", text(r, "state_name").c_str(),
               json_integer_value(state), clock(r, "state_time_ms").c_str());
    else
        printf("state          never reported\n");
    printf("polling        %s (last contact %s)\n",
           json_is_true(json_object_get(r, "polling")) ? "yes" : "no",
           clock(r, "last_contact_ms").c_str());
    json_t* storage = json_object_get(r, "storage");
    printf("storage        %s, %s mode%s\n", text(storage, "root").c_str(),
           text(storage, "mode").c_str(),
           json_is_true(json_object_get(storage, "remembered")) ? "" : " (storage path never set)");
    json_t* notifications = json_object_get(r, "notifications");
    printf("notifications  %s\n", json_is_boolean(notifications)
                                          ? (json_is_true(notifications) ? "on" : "off")
                                          : "never reported");
    json_t* versions = json_object_get(r, "versions");
    size_t i;
    json_t* item;
    json_array_foreach(versions, i, item) {
        if (text(item, "name") == "vestrad")
            printf("daemon         vestrad %s\n", text(item, "version").c_str());
    }
    json_t* modules = json_object_get(r, "modules");
    printf("modules        %zu (as of %s)\n", json_array_size(modules),
           clock(r, "document_time_ms").c_str());
    json_array_foreach(modules, i, item) {
        json_t* enabled = json_object_get(item, "enabled");
        printf("  %-26s %-9s %s\n", text(item, "name").c_str(),
               json_is_boolean(enabled) ? (json_is_true(enabled) ? "enabled" : "disabled") : "-",
               json_is_string(json_object_get(item, "version")) ? text(item, "version").c_str()
                                                                : "-");
    }
    json_t* statuses = json_object_get(r, "statuses");
    if (json_object_size(statuses) > 0) {
        printf("statuses\n");
        const char* key;
        json_t* s;
        json_object_foreach(statuses, key, s) {
            std::string detail = text(s, "detail");
            printf("  %-12s %3lld  %s%s%s  at %s\n", key, integer(s, "status"),
                   text(s, "result").c_str(), detail.empty() ? "" : "  ", detail.c_str(),
                   clock(s, "time_ms").c_str());
        }
    }
    json_t* problems = json_object_get(json_object_get(r, "config_errors"), "errors");
    if (json_object_size(problems) > 0) {
        printf("problems       reported at %s\n",
               clock(json_object_get(r, "config_errors"), "time_ms").c_str());
        const char* module;
        json_t* settings;
        json_object_foreach(problems, module, settings) {
            const char* setting;
            json_t* message;
            json_object_foreach(settings, setting, message) {
                printf("  %s / %s: %s\n", module, setting,
                       json_is_string(message) ? json_string_value(message) : "");
            }
        }
    }
    json_t* queue = json_object_get(r, "queue");
    if (json_array_size(queue) == 0) {
        printf("queue          empty\n");
    } else {
        printf("queue          %zu command%s\n", json_array_size(queue),
               json_array_size(queue) > 1 ? "s" : "");
        json_array_foreach(queue, i, item) {
            printf("  %-18s %s since %s\n", text(item, "command").c_str(),
                   json_is_true(json_object_get(item, "delivered")) ? "being carried out"
                                                                    : "waiting",
                   clock(item, "queued_ms").c_str());
        }
    }
}

void printHistory(const Json& result) {
    json_t* entries = json_object_get(result.get(), "entries");
    size_t i;
    json_t* e;
    json_array_foreach(entries, i, e) {
        EntryWords words = entryWords(e);
        printf("%s  %-10s %-16s ", clock(e, "time_ms").c_str(), text(e, "who").c_str(),
               text(e, "operation").c_str());
        if (words.request.empty())
            printf("%s\n", text(e, "outcome").c_str());
        else
            printf("%-9s  %s\n", text(e, "outcome").c_str(), words.request.c_str());
        for (const std::vector<std::string>* lines : {&words.changes, &words.answer}) {
            for (const std::string& line : *lines)
                printf("    %s\n", line.c_str());
        }
    }
}

void printProfile(const Json& result) {
    json_t* keys = json_object_get(result.get(), "keys");
    // An answer without "keys" is that for a single key. Only its bare value is printed, so a
    // script can use the output directly.
    if (keys == nullptr) {
        printf("%s\n", text(result.get(), "value").c_str());
        return;
    }
    size_t i;
    json_t* k;
    json_array_foreach(keys, i, k) {
        // An empty value is shown as "" so that the column does not look as if it were missing.
        std::string value = text(k, "value");
        printf("%-18s %-34s %s\n", text(k, "key").c_str(), value.empty() ? "\"\"" : value.c_str(),
               text(k, "description").c_str());
    }
}

void printConfigResult(const Json& result, bool problems) {
    json_t* r = result.get();
    size_t i;
    json_t* c;
    json_t* changes = json_object_get(r, "changes");
    json_array_foreach(changes, i, c) {
        printf("%s\n", changeLine(c).c_str());
    }
    if (json_array_size(changes) == 0)
        printf("no setting changed\n");
    else if (json_is_true(json_object_get(r, "restarted")))
        printf("the daemon restarted the changed modules\n");
    // What the daemon changed by itself while the change waited: changed
    // again by the change, or kept.
    json_array_foreach(json_object_get(r, "changed_meanwhile"), i, c) {
        bool replaced = false;
        size_t j;
        json_t* d;
        json_array_foreach(changes, j, d) {
            replaced = replaced || (text(d, "module") == text(c, "module") &&
                                    text(d, "setting") == text(c, "setting"));
        }
        printf("the daemon changed meanwhile %s (%s)\n", changeLine(c).c_str(),
               replaced ? "replaced by this change" : "kept");
    }
    if (!problems)
        return;
    // The first refusal is the error line already; more are listed here.
    json_t* refused = json_object_get(r, "refused");
    if (json_array_size(refused) > 1) {
        json_array_foreach(refused, i, c) {
            fprintf(stderr, "vdctl: refused: %s\n", json_string_value(c));
        }
    }
    json_array_foreach(json_object_get(r, "outstanding"), i, c) {
        std::string where = text(c, "module").empty()
                                    ? ""
                                    : text(c, "module") + " / " + text(c, "setting") + ": ";
        fprintf(stderr, "vdctl: still outstanding (not this change's): %s%s\n", where.c_str(),
                text(c, "message").c_str());
    }
}

void printProfileChange(const Json& result) {
    printf("%s = %s\n", text(result.get(), "key").c_str(), text(result.get(), "value").c_str());
    // Present only if the profile change also touched the daemon's configuration; otherwise the
    // new value is all there is to report.
    json_t* configuration = json_object_get(result.get(), "configuration");
    if (configuration == nullptr)
        return;
    if (json_array_size(json_object_get(configuration, "changes")) == 0) {
        printf("the daemon keeps its log folders\n");
        return;
    }
    printf("the daemon moved its log folders:\n");
    // `configuration` is borrowed from `result`, and the temporary Json gives up a reference when
    // it goes; json_incref() supplies that one, so `result` keeps its own.
    printConfigResult(Json(json_incref(configuration)));
}

}  // namespace vdctl
