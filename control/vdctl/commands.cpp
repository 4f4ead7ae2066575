/*
 * Maps each command name to a handler that turns the command's words into one or more requests and
 * prints the results. A typical handler checks the number of words, builds a request with
 * operation(), sends it with perform() and prints what came back, as JSON or through the render
 * functions. perform() wraps call(): it picks the timeout, prints the service's error and yields
 * the exit status that the handler returns. Handlers keep no state between them; the table in
 * commands() is built once and also feeds the usage text.
 */
#include "control/vdctl/commands.h"

#include <stdio.h>

#include "control/common/config_document.h"
#include "control/vdctl/config_edit.h"
#include "control/vdctl/render.h"
#include "control/vdctl/tour.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

// Callers return this directly, before any request has been sent, so a mistyped command changes
// nothing.
int tooMany(const Args& args) {
    printError(args.command + ": too many arguments (see vdctl " + args.command + " --help)");
    return kUsage;
}

// Runs `op` and prints its result with `show` (or as JSON).
int simple(const Args& args, const char* op, void (*show)(const Json&), size_t maxWords = 0) {
    if (args.words.size() > maxWords)
        return tooMany(args);
    Response response;
    int status = perform(args, operation(op), kCommandTimeout, response);
    // An operation that failed may still carry a result, which only --json shows; the text form is
    // printed on success alone. The test of response.result covers a connection that broke before
    // an answer filled it in.
    if (status == kDone || (status == kFailed && response.result)) {
        if (args.json)
            printJson(response.result);
        else if (status == kDone && show != nullptr)
            show(response.result);
    }
    return status;
}

void showDone(const Json&) {
    printf("done\n");
}

// Turns states 0, 1 and 2 into words. A missing or null state becomes -1 here and prints
// "unknown", as would a 3.
void showState(const Json& result) {
    json_t* state = json_object_get(result.get(), "state");
    static const char* const kNames[] = {"stopped", "running", "transition"};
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
// The lambda is needed because printConfigResult() has a second parameter, so its address does not
// fit the `show` pointer even though that parameter has a default.
int runReset(const Args& args) {
    return simple(args, "reset", [](const Json& result) { printConfigResult(result); });
}

int runHistory(const Args& args) {
    if (!args.words.empty())
        return tooMany(args);
    Json request = operation("history");
    // Only a positive count is sent; with -1 (no -n given) or 0 the field is left out and the
    // service decides how many entries to return.
    if (args.limit > 0)
        request.set("limit", json_integer(args.limit));
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (status == kDone)
        args.json ? printJson(response.result) : printHistory(response.result);
    return status;
}

int runDeleteLogs(const Args& args) {
    if (!args.words.empty())
        return tooMany(args);
    Json request = operation("delete-logs");
    // 0 is a real type here, so the test is >= 0: "--type 0" is sent, while the unset -1 leaves
    // the field out and the choice to the service.
    if (args.type >= 0)
        request.set("type", json_integer(args.type));
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    if (status == kDone) {
        if (args.json)
            printJson(response.result);
        else
            printf("logs deleted (type %lld)\n", response.result.integer("type"));
    }
    return status;
}

// Shared by bugreport and backup, which differ only in the operation and the label. Both wait up
// to kArchiveTimeout, since the daemon may take 30 s just to notice the request.
int runArchive(const Args& args, const char* op, const char* what) {
    if (!args.words.empty())
        return tooMany(args);
    Response response;
    int status = perform(args, operation(op), kArchiveTimeout, response);
    // With --json a failed operation prints its result as well; the two path lines below appear
    // only on success, when there is an archive to name.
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

// Passes the three words on as plain text; whether VALUE is an index, a choice or a free value is
// left to the other side. An empty VALUE ("") still counts as a word.
int runSet(const Args& args) {
    if (args.words.size() != 3) {
        printError("set needs MODULE SETTING VALUE (see vdctl set --help)");
        return kUsage;
    }
    Json request = operation("set");
    request.set("module", args.words[0]);
    request.set("setting", args.words[1]);
    request.set("value", args.words[2]);
    Response response;
    int status = perform(args, std::move(request), kCommandTimeout, response);
    // Unlike simple(), this prints the outcome on failure too: a change can be made and still be
    // answered with problems, and the person needs to see both.
    if (status == kDone || status == kFailed)
        args.json ? printJson(response.result) : printConfigResult(response.result);
    return status;
}

int runConfig(const Args& args) {
    // Without words `sub` is empty, matches none of the branches and ends at the usage error
    // below, which words that case differently from an unknown subcommand.
    std::string sub = args.words.empty() ? "" : args.words[0];
    if (sub == "get") {
        if (args.words.size() > 1)
            return tooMany(args);
        Response response;
        int status = perform(args, operation("config-get"), kCommandTimeout, response);
        if (status == kDone) {
            // --json prints the document's text exactly as received, not wrapped in the result
            // object, so it can be saved and handed to "config set".
            if (args.json) {
                printf("%s\n", response.result.text("text").c_str());
            } else {
                vdcontrol::Document document;
                std::string error;
                // A document that does not parse is printed raw instead of being reported as an
                // error, so the person can still see what the daemon holds.
                if (vdcontrol::parseDocument(response.result.text("text"), document, error))
                    printf("%s\n", vdcontrol::prettyDocument(document).c_str());
                else
                    printf("%s\n", response.result.text("text").c_str());
            }
        }
        return status;
    }
    if (sub == "set") {
        // The count includes "set" itself, so 2 means exactly one FILE or "-".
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
    printError(sub.empty() ? "config needs get, set or edit (see vdctl config --help)"
                           : "unknown config command \"" + sub + "\"");
    return kUsage;
}

// The number of words picks the action: none asks for every key, one for that key, two set it.
// "profile card-present" thus sends only "key", and "value" goes along only with a second word.
// The same count later selects the printer, because a change is answered in another form than a
// lookup.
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

int runLog(const Args& args) {
    Json request = operation("log");
    request.set("follow", json_boolean(args.follow));
    json_t* filters = json_array();
    // Each word is one filterspec and goes on unchecked, so there is no upper limit on words here.
    // json_array_append_new() takes over the new string's reference.
    for (const std::string& word : args.words)
        json_array_append_new(filters, json_string(word.c_str()));
    request.set("filters", filters);
    bool json = args.json;
    Response response;
    // perform() prefers args.timeout to its default, so the copy's timeout has to be set as well;
    // otherwise a --timeout would cut the log short. 86400 s is one day.
    Args untimed = args;
    untimed.timeout = 86400;
    // Runs for every streamed message while call() is still reading. It always returns true, so
    // the service's final answer ends the log, not this handler. A message without "lines" prints
    // nothing.
    int status = perform(untimed, std::move(request), 86400, response, [json](const Json& m) {
        size_t i;
        json_t* line;
        json_array_foreach(json_object_get(m.get(), "lines"), i, line) {
            if (json) {
                // Each log line becomes an object of its own rather than an element of one array,
                // so a reader can use the lines while the log is still running.
                Json one = Json::object();
                one.set("line", json_string_value(line));
                printf("%s\n", one.dump().c_str());
            } else {
                printf("%s\n", json_string_value(line));
            }
        }
        // Standard output is fully buffered when it goes to a pipe or a file; without the flush,
        // followed lines would sit there until the buffer filled.
        fflush(stdout);
        return true;
    });
    return status;
}

int runHelp(const Args& args) {
    if (args.words.empty()) {
        // Help that was asked for is a normal result, so it goes to standard output with status 0.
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

// Built on the first call and never changed after that, so the pointers that findCommand() returns
// into it stay valid until the program ends. Rows appear in the general usage text in this order.
// `usage` must begin with the command's name, because printUsage() puts only "vdctl " before it,
// and `details` must be "" rather than null, because its first character is read.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
            {"status", "status [--json]",
             "run state, polling, versions, storage, modules, statuses",
             "With --json one object with \"state\" (0, 1, 2 or null), \"polling\", \"modules\"\n"
             "(name, version, enabled, settings) and \"statuses\" among others.",
             runStatus},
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
            {"reset", "reset", "reset every setting to its default", "", runReset},
            {"refresh-config", "refresh-config", "make the daemon reload its configuration file",
             "", runRefreshConfig},
            {"refresh-state", "refresh-state", "make the daemon announce its run state again", "",
             runRefreshState},
            {"refresh-time", "refresh-time", "make the daemon check for a clock change", "",
             runRefreshTime},
            {"recovery-copy", "recovery-copy", "make the recovery module copy the recovery logs",
             "", runRecoveryCopy},
            {"delete-logs", "delete-logs [--type 0|1|2]", "delete logs and backups",
             "--type 0 deletes logs and backups, 1 logs only, 2 backups only\n"
             "(default: the profile's delete-log-type).",
             runDeleteLogs},
            {"bugreport", "bugreport [--json]", "take a bug report and print its archive's path",
             "The daemon looks for the request every 30 s (default --timeout 600).", runBugreport},
            {"backup", "backup [--json]", "make a secure backup and print its archive's path",
             "Only in secure mode. The archive's password is the content of the profile's\n"
             "password-file (mode 0600); it is never shown (default --timeout 600).",
             runBackup},
            {"profile", "profile [KEY [VALUE]] [--json]", "show or change the device profile",
             "What vd_service answers when the daemon asks about the device. Keys:\n"
             "card-present, card-path, work-profile-user, org-owned, deploy-permitted,\n"
             "keep-a-copy, product-version, delete-log-type, password-file. Without KEY it\n"
             "shows every key with its value and meaning.",
             runProfile},
            {"history", "history [-n COUNT] [--json]",
             "who asked what, and what the daemon answered", "", runHistory},
            {"log", "log [-f] [--json] [FILTERSPEC...]", "print the device log, like logcat",
             "-f keeps printing lines as they are appended (Ctrl-C ends it). A filterspec is\n"
             "TAG:P or *:P with P one of V D I W E F S, e.g. vestrad:D *:S.",
             runLog},
            {"tour", "tour", "a short scripted walk: status, start, a change, a bug report, stop",
             "", runTour},
            {"help", "help [COMMAND]", "this text, or a command's", "", runHelp},
    };
    return table;
}

// Needs the exact name; an abbreviation such as "stat" finds nothing and gives null.
const Command* findCommand(const std::string& name) {
    for (const Command& command : commands()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

void printUsage(const Command* command, FILE* out) {
    if (command != nullptr) {
        fprintf(out, "usage: vdctl %s [--timeout SECONDS]\n\n%s.\n", command->usage,
                command->summary);
        if (command->details[0] != '\0')
            fprintf(out, "\n%s\n", command->details);
        return;
    }
    fprintf(out,
            "usage: vdctl COMMAND [ARGS] [--json] [--timeout SECONDS]\n"
            "\n"
            "Drives the vestrad daemon of the device at $VESTRAD_DEVICE_ROOT through its\n"
            "controlling service vd_service. Every command returns once its effect is seen.\n"
            "\n");
    // The usage column is 34 wide, which the longest entry, that of "log" with 33 characters, just
    // fits. A longer one would push its summary out of line.
    for (const Command& c : commands())
        fprintf(out, "  %-34s %s\n", c.usage, c.summary);
    fprintf(out,
            "\n"
            "Exit status: 0 done, 1 failed or timed out, 2 usage, 3 no vd_service.\n"
            "vdctl COMMAND --help tells more about a command.\n");
}

// perform() reads "op" back from the request to name the operation in error messages, so requests
// should start here.
Json operation(const char* op) {
    Json request = Json::object();
    request.set("op", op);
    return request;
}

int perform(const Args& args, Json request, double defaultTimeout, Response& response,
            const StreamHandler& onStream) {
    Progress progress;
    // Zero and negative values count as not given: --timeout 5 gives 5, the unset -1 gives the
    // command's default.
    double timeout = args.timeout > 0 ? args.timeout : defaultTimeout;
    // Taken out before the request is moved into call(), since it is still needed for the error
    // text afterwards.
    std::string op = request.text("op");
    int status = call(std::move(request), timeout, progress, response, onStream);
    // No answer came, and call() has already printed why; `response` holds nothing to report.
    if (status != kDone)
        return status;
    if (!response.ok)
        printError(op + ": " + response.error);
    return exitStatus(response);
}

}  // namespace vdctl
