/*
 * Turns a parsed command line into a request for the service, and the answer into text or JSON on
 * standard output. The command table ties each name to its help texts and a run function, which
 * checks its words, asks for confirmation where data or settings would be lost, builds a request
 * with operation() and hands it to perform(). That sends it, prints any error to standard error
 * and returns the exit status, which the run function passes on after printing the result. The log
 * and help commands work without the service.
 */
#include "control/vdctl/commands.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "control/common/config_document.h"
#include "control/vdctl/config_edit.h"
#include "control/vdctl/log_view.h"
#include "control/vdctl/render.h"
#include "control/vdctl/render_history.h"
#include "control/vdctl/tour.h"
#include "host/log_filter.h"
#include "host/log_reader.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

int tooMany(const Args& args) {
    printError(args.command + ": too many arguments (see vdctl " + args.command + " --help)");
    return kUsage;
}

// Runs `op` and prints its result with `show` (or as JSON).
int simple(const Args& args, const char* op, void (*show)(const Json&), size_t maxWords = 0) {
    // Checked before anything is sent, so a mistyped command has no effect on the daemon.
    if (args.words.size() > maxWords)
        return tooMany(args);
    Response response;
    int status = perform(args, operation(op), kCommandTimeout, response);
    // An answer fills response.result even when the operation failed, while a broken connection
    // leaves it unset. With --json a failed operation therefore still prints its result; without
    // it, perform's error line is all there is.
    if (status == kDone || (status == kFailed && response.result)) {
        if (args.json)
            printJson(response.result);
        else if (status == kDone && show != nullptr)
            show(response.result);
    }
    return status;
}

// On a terminal, asks `question` and reads the answer; off one, or with
// --yes, goes on without asking.
bool confirmed(const Args& args, const std::string& question) {
    if (args.yes || isatty(STDIN_FILENO) != 1)
        return true;
    // The question goes to standard error, which keeps standard output for results.
    fprintf(stderr, "%s [y/N] ", question.c_str());
    fflush(stderr);
    char answer[64];
    // End of input counts as no.
    if (fgets(answer, sizeof(answer), stdin) == nullptr)
        return false;
    std::string text = answer;
    // Only the end is trimmed: "yes " is accepted, " yes" is not. An empty line, or any other
    // answer, means no.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text == "y" || text == "Y" || text == "yes" || text == "Yes";
}

int notConfirmed(const Args& args) {
    printError(args.command + ": not confirmed; nothing was done");
    return kFailed;
}

// "removed N files, SIZE" and a line per folder; `none` when nothing went.
void printRemoved(json_t* removed, const char* none) {
    // The array is walked twice, since the total line comes before the folders. Jansson treats a
    // null array as empty and a missing number as 0, so an answer without "removed" ends up at
    // `none`.
    long long files = 0, bytes = 0;
    size_t i;
    json_t* f;
    json_array_foreach(removed, i, f) {
        files += json_integer_value(json_object_get(f, "files"));
        bytes += json_integer_value(json_object_get(f, "bytes"));
    }
    // The file count alone decides: folders listed with 0 files each still print `none`.
    if (files == 0) {
        printf("%s\n", none);
        return;
    }
    printf("removed %lld file%s, %s\n", files, files == 1 ? "" : "s", sizeText(bytes).c_str());
    json_array_foreach(removed, i, f) {
        long long n = json_integer_value(json_object_get(f, "files"));
        // A blank stands in for the plural s, so the sizes stay in one column.
        printf("  %-44s %6lld file%s  %s\n", json_string_value(json_object_get(f, "folder")), n,
               n == 1 ? " " : "s",
               sizeText(json_integer_value(json_object_get(f, "bytes"))).c_str());
    }
}

void showDone(const Json&) {
    printf("done\n");
}

void showState(const Json& result) {
    json_t* state = json_object_get(result.get(), "state");
    static const char* const kNames[] = {"stopped", "running", "transition"};
    // A missing or null state becomes -1, which the range check below turns into "unknown" instead
    // of an index.
    long long s = json_is_integer(state) ? json_integer_value(state) : -1;
    printf("%s\n", s >= 0 && s <= 2 ? kNames[s] : "unknown");
}

int runStatus(const Args& args) {
    return simple(args, "status", printStatus);
}
int runStart(const Args& args) {
    return simple(args, "start", showState);
}
int runStop(const Args& args) {
    return simple(args, "stop", showState);
}
int runRefreshConfig(const Args& args) {
    return simple(args, "refresh-config", showDone);
}
int runRefreshState(const Args& args) {
    return simple(args, "refresh-state", showState);
}
int runRefreshTime(const Args& args) {
    return simple(args, "refresh-time", showDone);
}
int runRecoveryCopy(const Args& args) {
    return simple(args, "recovery-copy", showDone);
}
int runReset(const Args& args) {
    // simple() checks this too, but only after the question; a wrong command line should not ask
    // anything.
    if (args.words.size() > 0)
        return tooMany(args);
    if (!confirmed(args, "Reset every setting of every module to its default?"))
        return notConfirmed(args);
    // A lambda without captures converts to the plain function pointer that simple() takes.
    return simple(args, "reset", [](const Json& result) { printConfigResult(result); });
}

// Exits 0 only for a running daemon. When the service cannot be reached or the request fails,
// perform's status is returned as it is and no state is printed, so a script can tell 3 (no
// service) from 1 (not running).
int runIsRunning(const Args& args) {
    if (!args.words.empty())
        return tooMany(args);
    Response response;
    Args quiet = args;
    int status = perform(quiet, operation("status"), kCommandTimeout, response);
    if (status != kDone)
        return status;
    json_t* r = response.result.get();
    if (args.json) {
        printJson(response.result);
        json_t* state = json_object_get(r, "state");
        return json_is_integer(state) && json_integer_value(state) == 1 &&
                               json_is_true(json_object_get(r, "polling"))
                       ? kDone
                       : kFailed;
    }
    json_t* state = json_object_get(r, "state");
    bool busy = false;
    size_t i;
    json_t* item;
    // One delivered command in the queue is enough: the daemon has fetched it and may be too
    // occupied to poll. Commands still waiting for delivery say nothing about it.
    json_array_foreach(json_object_get(r, "queue"), i, item) {
        busy = busy || json_is_true(json_object_get(item, "delivered"));
    }
    // A daemon that neither polls nor carries out a command may be gone: its
    // last report is no state of now.
    bool alive = json_is_true(json_object_get(r, "polling")) || busy;
    // The daemon has never reported a state, so there is no last report to mention on standard
    // error.
    if (!json_is_integer(state)) {
        printf("unknown\n");
        return kFailed;
    }
    long long s = json_integer_value(state);
    const char* name = s == 0 ? "stopped" : s == 1 ? "running" : s == 2 ? "transition" : "unknown";
    // Standard output gets just the word "unknown", as scripts read it; the stale state and the
    // time of the last contact go to standard error for a person.
    if (!alive) {
        printf("unknown\n");
        json_t* at = json_object_get(r, "last_contact_ms");
        fprintf(stderr, "vdctl: the daemon last reported %s and is not polling (last contact %s)\n",
                name, json_is_integer(at) ? localTime(json_integer_value(at)).c_str() : "never");
        return kFailed;
    }
    printf("%s\n", name);
    // A live daemon in transition exits 1, the same as a stopped one.
    return s == 1 ? kDone : kFailed;
}

int runHistory(const Args& args) {
    if (!args.words.empty())
        return tooMany(args);
    Json request = operation("history");
    // Without a positive limit the field is left out and the service picks the count.
    if (args.limit > 0)
        request.set("limit", json_integer(args.limit));
    // Requests that only read are noise here unless asked for.
    if (!args.all)
        request.set("reads", json_false());
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (status == kDone)
        args.json ? printJson(response.result) : printHistory(response.result);
    return status;
}

int runDeleteLogs(const Args& args) {
    if (!args.words.empty())
        return tooMany(args);
    // Indexed by type: 0 both, 1 logs, 2 backups. The same names serve the question and the
    // result, so args.type must be 2 at most when it gets here; a negative one means that --type
    // was not given.
    static const char* const kWhat[] = {"logs and backups", "logs", "backups"};
    std::string what = args.type >= 0 ? kWhat[args.type]
                                      : "logs and backups (as the profile's delete-log-type says)";
    if (!confirmed(args, "Delete " + what + "? This cannot be undone."))
        return notConfirmed(args);
    Json request = operation("delete-logs");
    // Left out when not given, so that the service applies the profile's setting.
    if (args.type >= 0)
        request.set("type", json_integer(args.type));
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (args.json && response.result && (status == kDone || status == kFailed)) {
        printJson(response.result);
    } else if (status == kDone || (status == kFailed && response.result)) {
        // Read from the answer, not from args: without --type only the service knows which type
        // was used.
        long long type = response.result.integer("type");
        // A failed deletion gets no "deleted" heading, but what was removed before it failed is
        // still listed.
        if (status == kDone)
            printf("%s deleted (type %lld): ", type >= 0 && type <= 2 ? kWhat[type] : "logs", type);
        printRemoved(json_object_get(response.result.get(), "removed"),
                     status == kDone ? "nothing was there to remove" : "nothing removed");
    }
    return status;
}

// Without a word this only asks for the mode; on or off asks for a switch. Both print the mode the
// answer gives, which need not be the one wanted.
int runSecureMode(const Args& args) {
    if (args.words.size() > 1)
        return tooMany(args);
    std::string want = args.words.empty() ? "" : args.words[0];
    if (!want.empty() && want != "on" && want != "off") {
        printError("secure-mode takes on or off (see vdctl secure-mode --help)");
        return kUsage;
    }
    // Only switching off destroys data, so only that is confirmed.
    if (want == "off" &&
        !confirmed(args,
                   "Switch secure mode off? The daemon then removes every secure backup "
                   "(SecureBackup_*.zip) and the secure log folder."))
        return notConfirmed(args);
    Json request = operation("secure-mode");
    // The absence of "secure" is what makes the request a query.
    if (!want.empty())
        request.set("secure", json_boolean(want == "on"));
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (args.json && response.result && (status == kDone || status == kFailed)) {
        printJson(response.result);
    } else if (status == kDone) {
        json_t* r = response.result.get();
        bool on = json_is_true(json_object_get(r, "secure"));
        bool changed = json_is_true(json_object_get(r, "changed"));
        // "secure mode on already" appears when on was asked for and nothing changed. A plain
        // query never says "already", even though it changes nothing either.
        printf("secure mode %s%s%s\n", on ? "on" : "off",
               json_is_true(json_object_get(r, "forced")) ? " (kept on by the device)" : "",
               !want.empty() && !changed ? " already" : "");
        if (changed)
            printRemoved(json_object_get(r, "removed"), "nothing was removed");
        std::string note = response.result.text("note");
        if (!note.empty())
            printf("%s\n", note.c_str());
    }
    return status;
}

// Shared by bugreport and backup, which differ only in the operation and in the label `what`. It
// waits up to kArchiveTimeout, and prints the archive's path twice: as the device names it and as
// the host finds it.
int runArchive(const Args& args, const char* op, const char* what) {
    if (!args.words.empty())
        return tooMany(args);
    Response response;
    int status = perform(args, operation(op), kArchiveTimeout, response);
    if (args.json && response.result && (status == kDone || status == kFailed)) {
        printJson(response.result);
    } else if (status == kDone) {
        printf("%s: %s\n", what, response.result.text("device_path").c_str());
        printf("host path: %s\n", response.result.text("host_path").c_str());
    }
    return status;
}
int runBugreport(const Args& args) {
    return runArchive(args, "bugreport", "bug report");
}
int runBackup(const Args& args) {
    return runArchive(args, "backup", "backup");
}

int runSet(const Args& args) {
    // The value must be a single word to the shell; one with blanks needs quotes, or the count is
    // wrong.
    if (args.words.size() != 3) {
        printError("set needs MODULE SETTING VALUE (see vdctl set --help)");
        return kUsage;
    }
    Json request = operation("set");
    request.set("module", args.words[0]);
    request.set("setting", args.words[1]);
    // Sent as text, whatever the setting's type; nothing is interpreted on this side.
    request.set("value", args.words[2]);
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (status == kDone || status == kFailed)
        args.json ? printJson(response.result) : printConfigResult(response.result);
    return status;
}

// Dispatches on the first word. Only get is handled here; set and edit go to the document
// functions, which do their own sending and printing.
int runConfig(const Args& args) {
    std::string sub = args.words.empty() ? "" : args.words[0];
    if (sub == "get") {
        if (args.words.size() > 1)
            return tooMany(args);
        Response response;
        int status = perform(args, operation("config-get"), kCommandTimeout, response);
        if (status == kDone) {
            if (args.json) {
                // Prints the document's own text rather than the answer around it, so the output
                // can be saved and given to config set.
                printf("%s\n", response.result.text("text").c_str());
            } else {
                vdcontrol::Document document;
                std::string error;
                // A document that does not parse is printed as received, so it can still be looked
                // at; the exit status stays 0.
                if (vdcontrol::parseDocument(response.result.text("text"), document, error))
                    printf("%s\n", vdcontrol::prettyDocument(document).c_str());
                else
                    printf("%s\n", response.result.text("text").c_str());
            }
        }
        return status;
    }
    if (sub == "set") {
        if (args.words.size() != 2) {
            printError("config set needs FILE, or - for standard input");
            return kUsage;
        }
        return sendDocumentFile(args, args.words[1]);
    }
    if (sub == "edit") {
        if (args.words.size() > 1)
            return tooMany(args);
        return editConfig(args);
    }
    // Reached without a word as well as with an unknown one.
    printError(sub.empty() ? "config needs get, set or edit (see vdctl config --help)"
                           : "unknown config command \"" + sub + "\"");
    return kUsage;
}

// The number of words picks the action: none shows every key, one shows that key, two set it. Key
// and value are passed on unchecked, so a bad one comes back as the service's error.
int runProfile(const Args& args) {
    if (args.words.size() > 2)
        return tooMany(args);
    Json request = operation("profile");
    if (!args.words.empty())
        request.set("key", args.words[0]);
    if (args.words.size() == 2)
        request.set("value", args.words[1]);
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (status == kDone) {
        if (args.json)
            printJson(response.result);
        else if (args.words.size() == 2)
            printProfileChange(response.result);
        else
            printProfile(response.result);
    }
    return status;
}

// The device log, read from its files: no vd_service needed.
int runLog(const Args& args) {
    host::LogFilter filter;
    // All filters are parsed before any output, so one bad word prints no lines at all.
    for (const std::string& word : args.words) {
        if (!filter.add(word)) {
            printError("log: not a filterspec (TAG:P, P one of V D I W E F S): " + word);
            return kUsage;
        }
    }
    // Zero doubles as "no start time", which is why fromTime below is derived from it.
    uint64_t since = 0;
    if (!args.since.empty() &&
        !parseSince(args.since, static_cast<int64_t>(time(nullptr)), since)) {
        printError(
                "log: --since takes \"10m\", \"2h\", \"hh:mm[:ss]\", \"MM-DD hh:mm[:ss]\", "
                "\"YYYY-MM-DD hh:mm[:ss]\" or epoch seconds \"ssss.mmm\"; not \"" +
                args.since + "\"");
        return kUsage;
    }
    bool json = args.json || args.output == "json";
    // JSON output is never coloured, whatever --color says.
    bool colour = !json && useColour(args.colour, STDOUT_FILENO);
    // A reader that left (a closed pipe) ends the command, not the process.
    signal(SIGPIPE, SIG_IGN);
    bool failed = false;
    auto print = [&](const std::string& line) {
        // Once a write has failed, further lines are dropped. The reader calls this for each line
        // and is given no way to stop, so this makes the rest of its run harmless.
        if (failed)
            return;
        std::string text = json ? logLineJson(line).dump() : colour ? colouredLine(line) : line;
        text += '\n';
        failed = fwrite(text.data(), 1, text.size(), stdout) != text.size();
    };
    host::LogReader reader;
    host::LogSelection picked;
    picked.fromTime = since != 0;
    picked.since = since;
    // Zero stands for no -n.
    picked.last = args.limit > 0 ? static_cast<size_t>(args.limit) : 0;
    host::readSelected(reader, filter, picked, print);
    // Flushing each round shows new lines promptly even in a pipe, where stdout is otherwise block
    // buffered, and it is also how a departed reader is noticed.
    while (args.follow && !failed && fflush(stdout) == 0) {
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        // The filters have to be applied again here, since readSelected did that only for the
        // first batch. --since and -n do not affect lines that are appended later.
        reader.readLines([&](const std::string& line) {
            if (filter.shows(line))
                print(line);
        });
    }
    // Without -f the loop condition stops before its flush, so this one writes out the buffered
    // rest and catches a late error.
    if (fflush(stdout) != 0)
        failed = true;
    // A closed pipe is a normal end: `vdctl log | head` exits 0. Other write errors, such as a
    // full disk, give 1.
    return failed && errno != EPIPE ? kFailed : kDone;
}

int runHelp(const Args& args) {
    if (args.words.empty()) {
        printUsage(nullptr, stdout);
        return kDone;
    }
    const Command* command = findCommand(args.words[0]);
    if (command == nullptr) {
        printError("unknown command \"" + args.words[0] + "\"");
        return kUsage;
    }
    printUsage(command, stdout);
    return kDone;
}

}  // namespace

// The table is built on the first call and lives until the process ends, so pointers from
// findCommand stay valid. Its order is the order of the general help. A command without details
// needs "" rather than null, because printUsage looks at the first character.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
            {"status", "status [--json]",
             "run state, polling, versions, storage, modules, statuses",
             "With --json one object with \"state\" (0, 1, 2 or null), \"polling\", \"modules\"\n"
             "(name, version, enabled, settings) and \"statuses\" among others.",
             runStatus},
            {"is-running", "is-running",
             "print the run state; exit 0 only when the daemon is running",
             "Prints running, stopped, transition or unknown (the daemon never reported,\n"
             "or it neither polls nor carries out a command: its last report may be stale).\n"
             "For scripts: exit 0 running, 1 anything else, 3 no vd_service.",
             runIsRunning},
            {"start", "start", "start logging; done once the daemon reports running", "", runStart},
            {"stop", "stop", "stop logging; done once the daemon reports stopped", "", runStop},
            {"config", "config get|set FILE|-|edit",
             "show, send or edit the daemon's configuration",
             "get [--json]  prints the document the daemon holds now (--json: as sent)\n"
             "set FILE|-    sends a whole document from FILE, or standard input with -\n"
             "edit          opens $VISUAL or $EDITOR on it and sends it when saved\n"
             "A change prints the settings that changed and the problems the daemon\n"
             "reported for it; any problem makes the exit status 1.",
             runConfig},
            {"set", "set MODULE SETTING VALUE", "change one setting's value",
             "Builds the document from the daemon's current one. A list setting takes the\n"
             "index of a choice or the choice itself. Prints what changed and the problems\n"
             "the daemon reported; any problem makes the exit status 1.",
             runSet},
            {"reset", "reset [--yes]", "reset every setting to its default",
             "Asks first on a terminal; --yes does not ask.", runReset},
            {"refresh-config", "refresh-config", "make the daemon reload its configuration file",
             "", runRefreshConfig},
            {"refresh-state", "refresh-state", "make the daemon announce its run state again", "",
             runRefreshState},
            {"refresh-time", "refresh-time", "make the daemon check for a clock change", "",
             runRefreshTime},
            {"recovery-copy", "recovery-copy", "make the recovery module copy the recovery logs",
             "", runRecoveryCopy},
            {"delete-logs", "delete-logs [--type 0|1|2] [--yes]", "delete logs and backups",
             "--type 0 deletes logs and backups, 1 logs only, 2 backups only\n"
             "(default: the profile's delete-log-type). Asks first on a terminal; --yes\n"
             "does not ask. Prints the files and bytes removed per folder.",
             runDeleteLogs},
            {"bugreport", "bugreport [--json]", "take a bug report and print its archive's path",
             "The daemon looks for the request every 30 s (default --timeout 600).", runBugreport},
            {"backup", "backup [--json]", "make a secure backup and print its archive's path",
             "Only in secure mode. The archive's password is the content of the profile's\n"
             "password-file (mode 0600); it is never shown (default --timeout 600).",
             runBackup},
            {"secure-mode", "secure-mode [on|off] [--yes]", "show or switch secure mode",
             "On, the daemon keeps its logs in the app-scoped secure folder and can make\n"
             "password-protected backups (vdctl backup). Off, it removes every secure\n"
             "backup (SecureBackup_*.zip) and the secure folder: it asks first on a\n"
             "terminal. Prints what the daemon removed; the history records it.",
             runSecureMode},
            {"profile", "profile [KEY [VALUE]] [--json]", "show or change the device profile",
             "What vd_service answers when the daemon asks about the device. Keys:\n"
             "card-present, card-path, work-profile-user, org-owned, deploy-permitted,\n"
             "keep-a-copy, product-version, delete-log-type, password-file. Without KEY it\n"
             "shows every key with its value and meaning.",
             runProfile},
            {"history", "history [-n COUNT] [--all] [--json]",
             "who asked what, and what the daemon answered",
             "The last COUNT entries (default 50), oldest first. Requests that only read\n"
             "(config get, refresh-state, fresh-connect) are left out unless --all.",
             runHistory},
            {"log", "log [-f] [-n N] [--since TIME] [-o json] [FILTERSPEC...]",
             "print the device log, like logcat",
             "Reads the device's log files itself (no vd_service needed).\n"
             "-f             keeps printing lines as they are appended (Ctrl-C ends it)\n"
             "-n N           the last N lines (that pass the filters) first\n"
             "--since TIME   from TIME on: 10m, 2h, 1d (ago), hh:mm[:ss] (today),\n"
             "               \"MM-DD hh:mm[:ss]\", \"YYYY-MM-DD hh:mm[:ss]\", ssss.mmm\n"
             "-o json        one JSON object per line: time, pid, tid, priority, tag, message\n"
             "--color WHEN   auto (on a terminal, unless NO_COLOR is set), always, never\n"
             "A filterspec is TAG:P or *:P with P one of V D I W E F S, e.g. vestrad:D *:S.",
             runLog},
            {"tour", "tour", "a short scripted walk: status, start, a change, a bug report, stop",
             "", runTour},
            {"help", "help [COMMAND]", "this text, or a command's", "", runHelp},
    };
    return table;
}

// Names must match exactly; abbreviations are not accepted. Returns null for an unknown name.
const Command* findCommand(const std::string& name) {
    for (const Command& command : commands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

void printUsage(const Command* command, FILE* out) {
    if (command != nullptr) {
        // The full stop and the --timeout option are added here, so the table's summaries and
        // usages leave them out.
        fprintf(out, "usage: vdctl %s [--timeout SECONDS]\n\n%s.\n", command->usage,
                command->summary);
        if (command->details[0] != '\0')
            fprintf(out, "\n%s\n", command->details);
        return;
    }
    fprintf(out,
            "usage: vdctl COMMAND [ARGS] [--json] [--timeout SECONDS]\n"
            "       vdctl --version\n"
            "\n"
            "Drives the vestrad daemon of the device at $VESTRAD_DEVICE_ROOT through its\n"
            "controlling service vd_service. Every command returns once its effect is seen.\n"
            "\n");
    // The column just fits the 34 characters of the delete-logs usage; a longer one, such as that
    // of log, pushes its summary to the right.
    for (const Command& c : commands())
        fprintf(out, "  %-34s %s\n", c.usage, c.summary);
    fprintf(out,
            "\n"
            "Exit status: 0 done, 1 failed or timed out, 2 usage, 3 no vd_service.\n"
            "vdctl COMMAND --help tells more about a command.\n");
}

Json operation(const char* op) {
    Json request = Json::object();
    request.set("op", op);
    return request;
}

// The common path of the commands that talk to the service. The status merges two levels: whether
// an answer came at all, and what the answer said.
int perform(const Args& args, Json request, double defaultTimeout, Response& response,
            const StreamHandler& onStream) {
    Progress progress;
    // A timeout of 0 or less counts as not given.
    double timeout = args.timeout > 0 ? args.timeout : defaultTimeout;
    // Taken out before the request is moved away, for the error line below.
    std::string op = request.text("op");
    int status = call(std::move(request), timeout, progress, response, onStream);
    // call() has already printed why no answer came, so nothing is added here.
    if (status != kDone)
        return status;
    if (!response.ok)
        printError(op + ": " + response.error);
    return exitStatus(response);
}

}  // namespace vdctl
