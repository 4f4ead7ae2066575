/*
 * Sends the operations of five steps through perform in a fixed order and prints each outcome as
 * text for a person. A command that does not end in kDone ends the walk with its code, so the
 * daemon has reported running before a setting is changed. The two reads that look up the setting
 * are the exception: if one fails, the change is skipped. The value found there is kept across the
 * bug report and decides whether anything is put back before the stop.
 */
#include "control/vdctl/tour.h"

#include <stdio.h>

#include <string>

#include "control/vdctl/commands.h"
#include "control/vdctl/render.h"

namespace vdctl {

using vdcontrol::Json;

namespace {

const char kModule[] = "LogcatModule";
const char kSetting[] = "Main log file count";

void step(int n, const char* what) {
    printf("\n== %d/5 %s\n", n, what);
    // The operation that follows can block up to its timeout; without the flush a buffered heading
    // could show only after the wait.
    fflush(stdout);
}

// The value of `setting` of `module` in a status result; empty when absent.
std::string settingValue(const Json& status, const char* module, const char* setting) {
    size_t i;
    json_t* m;
    // json_object_get lends its references, so nothing is released here. A status without
    // "modules" is walked zero times and gives the empty text.
    json_array_foreach(json_object_get(status.get(), "modules"), i, m) {
        json_t* name = json_object_get(m, "name");
        if (json_is_string(name) && std::string(json_string_value(name)) == module) {
            json_t* value = json_object_get(json_object_get(m, "settings"), setting);
            return json_is_string(value) ? json_string_value(value) : "";
        }
    }
    return "";
}

int setCount(const Args& args, const std::string& value, Response& response) {
    Json request = operation("set");
    request.set("module", kModule);
    request.set("setting", kSetting);
    request.set("value", value);
    return perform(args, std::move(request), kCommandTimeout, response);
}

}  // namespace

int runTour(const Args& args) {
    Args quiet = args;
    quiet.json = false;
    printf("A short walk through vestrad, driven through vd_service.\n");

    step(1, "status: what the daemon reported last");
    Response status;
    int rc = perform(quiet, operation("status"), kCommandTimeout, status);
    if (rc != kDone)
        return rc;
    printStatus(status.result);
    // One of the two signs is enough: a daemon that polls but has no state yet passes, and so does
    // one with a known state that is not polling now.
    if (!json_is_true(json_object_get(status.result.get(), "polling")) &&
        !json_is_integer(json_object_get(status.result.get(), "state"))) {
        printError("the daemon has never reported and is not polling; is vestrad running?");
        return kFailed;
    }

    step(2, "start logging: vdctl start");
    Response started;
    if ((rc = perform(quiet, operation("start"), kCommandTimeout, started)) != kDone)
        return rc;
    printf("the daemon reports running; its modules capture logs now\n");

    step(3, "change a setting and see its module restart: vdctl set");
    std::string before;
    Response refreshed;
    // Status shows what was reported last, so config-get has to come before it. If either fails,
    // `before` stays empty.
    if (perform(quiet, operation("config-get"), kCommandTimeout, refreshed) == kDone &&
        perform(quiet, operation("status"), kCommandTimeout, status) == kDone)
        before = settingValue(status.result, kModule, kSetting);
    if (before.empty()) {
        printf("no %s with \"%s\" on this device; skipped\n", kModule, kSetting);
    } else {
        // The new value has to differ from the present one, or there would be no change to show:
        // "3" becomes "2", while "2" or "5" becomes "3".
        std::string after = before == "3" ? "2" : "3";
        printf("vdctl set %s \"%s\" %s\n", kModule, kSetting, after.c_str());
        Response changed;
        if ((rc = setCount(quiet, after, changed)) != kDone)
            return rc;
        printConfigResult(changed.result);
    }

    step(4, "take a bug report: vdctl bugreport (the daemon looks every 30 s)");
    Response report;
    if ((rc = perform(quiet, operation("bugreport"), kArchiveTimeout, report)) != kDone)
        return rc;
    printf("bug report: %s\nhost path: %s\n", report.result.text("device_path").c_str(),
           report.result.text("host_path").c_str());
    if (!before.empty()) {
        Response restored;
        if ((rc = setCount(quiet, before, restored)) != kDone)
            return rc;
        printf("put \"%s\" back to %s\n", kSetting, before.c_str());
    }

    step(5, "stop logging: vdctl stop");
    Response stopped;
    if ((rc = perform(quiet, operation("stop"), kCommandTimeout, stopped)) != kDone)
        return rc;
    printf("the daemon reports stopped\n\nThat was the tour. vdctl --help lists every command; "
           "vdctl history shows what was asked and answered.\n");
    return kDone;
}

}  // namespace vdctl
