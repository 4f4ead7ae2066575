// A person drives the daemon through vdctl and vd_service: start and stop,
// settings changed and refused, reset, log deletion, each answered only once
// its effect is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jansson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/log.h"
#include "tests/support/control_e2e_fixture.h"
#include "tests/support/inotify_probe.h"

namespace {

using vdtest::ProcessResult;

// The fixture starts the processes before every test, so a test body consists of vdctl commands
// and checks of their effect from more than one side: exit status and text, the status document,
// the capture file and the device's folders. status() fetches a new document at each call and
// keeps it in status_, setting() looks up one value through it, and captured() polls the capture
// file until a text arrives. Effects that vdctl has already waited for are checked directly, while
// logged lines need the polling because they reach the file later.
const char kLogFile[] = "/sdcard/Tarvik/logcat_main.log";

class VdctlCommandsTest : public vdtest::ControlE2eTest {
  protected:
    void SetUp() override {
        ControlE2eTest::SetUp();
        startBoth();
    }

    // A member of `vdctl status --json`.
    json_t* status() {
        // The fixture owns one document at a time. Each call frees the previous one, so pointers
        // borrowed from it, including those used by setting(), must not be kept across calls.
        // Decrementing a null pointer is harmless, which covers the first call.
        json_decref(status_);
        status_ = json_loads(statusJson().c_str(), 0, nullptr);
        return status_;
    }
    void TearDown() override {
        json_decref(status_);
        ControlE2eTest::TearDown();
    }

    // The value of a setting in the status' modules.
    std::string setting(const char* module, const char* name) {
        // Both pointers are borrowed from status_, so nothing is freed here. A setting that is
        // missing, or whose value is not a JSON string, gives an empty string instead of a crash.
        json_t* m = elementWith(json_object_get(status(), "modules"), "name", module);
        json_t* v = json_object_get(json_object_get(m, "settings"), name);
        return json_is_string(v) ? json_string_value(v) : "";
    }

    bool captured(const std::string& text) {
        // The whole file is read again at each attempt, so the text is found even when the capture
        // was restarted or the file did not exist at first.
        return daemon_->waitFor([&] { return readFile(kLogFile).find(text) != std::string::npos; });
    }

    json_t* status_ = nullptr;
};

TEST_F(VdctlCommandsTest, StartAndStopReturnOnceTheDaemonReportsTheState) {
    ProcessResult start = vdctl({"start"});
    ASSERT_EQ(start.status, 0) << start.err;
    EXPECT_EQ(start.out, "running\n");
    EXPECT_TRUE(start.err.empty()) << start.err;  // no progress off a terminal
    EXPECT_EQ(json_integer_value(json_object_get(status(), "state")), 1);
    // Reading status_ instead of calling status() again keeps both checks on the same snapshot:
    // state 1 and polling are reported together.
    EXPECT_TRUE(json_is_true(json_object_get(status_, "polling")));
    __android_log_print(ANDROID_LOG_INFO, "e2e", "logged while running");
    EXPECT_TRUE(captured("I e2e: logged while running"));

    ProcessResult stop = vdctl({"stop"});
    ASSERT_EQ(stop.status, 0) << stop.err;
    EXPECT_EQ(stop.out, "stopped\n");
    EXPECT_EQ(json_integer_value(json_object_get(status(), "state")), 0);
    // A second stop is done at once: the daemon is already stopped.
    EXPECT_EQ(vdctl({"stop"}).status, 0);
}

TEST_F(VdctlCommandsTest, AChangedSettingReachesTheDaemonsDocumentAndThePlugin) {
    ASSERT_EQ(vdctl({"start"}).status, 0);
    ProcessResult set = vdctl({"set", "LogcatModule", "Main log filter", "e2e:I *:S"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("LogcatModule / Main log filter: \"*:V\" -> \"e2e:I *:S\""),
              std::string::npos)
            << set.out;
    EXPECT_NE(set.out.find("the daemon restarted the changed modules"), std::string::npos);

    ProcessResult document = vdctl({"config", "get", "--json"});
    ASSERT_EQ(document.status, 0) << document.err;
    EXPECT_NE(document.out.find("{\"name\": \"Main log filter\", \"type\": \"string\", "
                                "\"value\": \"e2e:I *:S\", \"list\": []}"),
              std::string::npos)
            << document.out;
    // The value is checked in two places, the document from config get and the modules in the
    // status, so that one of them lagging behind is noticed.
    EXPECT_EQ(setting("LogcatModule", "Main log filter"), "e2e:I *:S");

    // The restarted capture takes only what the filter lets through.
    __android_log_print(ANDROID_LOG_INFO, "other", "filtered out");
    // The order of the two log calls matters. Once this later line has been captured, the earlier
    // one has had its chance too, so its absence means it was filtered and not merely late.
    __android_log_print(ANDROID_LOG_INFO, "e2e", "let through");
    ASSERT_TRUE(captured("I e2e: let through"));
    EXPECT_EQ(readFile(kLogFile).find("filtered out"), std::string::npos);
}

TEST_F(VdctlCommandsTest, RefusedValuesAreAnsweredWithTheirReason) {
    struct Case {
        const char* setting;
        const char* value;
        int status;
        const char* message;  // on standard error
    } cases[] = {
            // The plug-in refuses it and keeps what it had: its own message.
            {"Main log file count", "0", 1,
             "LogcatModule / Main log file count: must be a whole number from 1 to 20: \"0\" "
             "refused, \"2\" kept"},
            // Not a number at all: refused before the daemon could reset everything.
            {"Main log file count", "many", 2, "\"many\" is not a whole number"},
            {"No such setting", "1", 2, "has no setting \"No such setting\""},
    };
    for (const Case& c : cases) {
        ProcessResult set = vdctl({"set", "LogcatModule", c.setting, c.value});
        EXPECT_EQ(set.status, c.status) << c.value << ": " << set.err;
        EXPECT_NE(set.err.find(c.message), std::string::npos) << set.err;
    }
    // Nothing was taken; nothing else moved.
    EXPECT_EQ(setting("LogcatModule", "Main log file count"), "2");
    EXPECT_EQ(setting("LogcatModule", "Main log filter"), "*:V");
}

TEST_F(VdctlCommandsTest, AWholeDocumentIsSentFromStandardInput) {
    ProcessResult current = vdctl({"config", "get"});
    ASSERT_EQ(current.status, 0) << current.err;
    std::string document = current.out;
    std::string from = "\"value\": \"*:V\"";
    // Only the first match is replaced. The check on Main log filter below relies on that match
    // being its value, and fails if another setting with the same default comes earlier.
    size_t at = document.find(from);
    ASSERT_NE(at, std::string::npos) << document;
    document.replace(at, from.size(), "\"value\": \"vestrad:D *:S\"");
    ProcessResult set = vdctl({"config", "set", "-"}, document);
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(setting("LogcatModule", "Main log filter"), "vestrad:D *:S");

    // A document of another shape would make the daemon reset everything.
    ProcessResult refused = vdctl({"config", "set", "-"}, "{\"LogcatModule\": {\"settings\": []}}");
    // The refusal must also leave the earlier change in place: the filter is still the one sent by
    // the valid document, not the default.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the document is refused"), std::string::npos) << refused.err;
    EXPECT_EQ(setting("LogcatModule", "Main log filter"), "vestrad:D *:S");
}

TEST_F(VdctlCommandsTest, ResetReturnsEverySettingToItsDefault) {
    ASSERT_EQ(vdctl({"set", "LogcatModule", "Main log file count", "5"}).status, 0);
    ASSERT_EQ(vdctl({"set", "OneTouchModule", "Log Duration (sec)", "7200"}).status, 0);
    // The status does not repeat what was typed: 7200 goes in and "2" comes back, which is 7200 /
    // 3600. Comparing with the typed text would fail.
    EXPECT_EQ(setting("OneTouchModule", "Log Duration (sec)"), "2");

    ProcessResult reset = vdctl({"reset"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    // Both settings were moved off their defaults first, so the reset has something to undo and
    // its output can name the old and the new value, here 5 and 2.
    EXPECT_NE(reset.out.find("LogcatModule / Main log file count: \"5\" -> \"2\""),
              std::string::npos)
            << reset.out;
    EXPECT_EQ(setting("LogcatModule", "Main log file count"), "2");
    EXPECT_EQ(setting("OneTouchModule", "Log Duration (sec)"), "0");
    json_t* report = json_object_get(json_object_get(status(), "statuses"), "reset");
    EXPECT_EQ(json_integer_value(json_object_get(report, "status")), 0);
}

TEST_F(VdctlCommandsTest, DeleteLogsRemovesWhatItsTypeNames) {
    writeFile("/sdcard/Tarvik/old.log", "log");
    writeFile("/sdcard/Tarvik/Backup_1.zip", "zip");
    ProcessResult backups = vdctl({"delete-logs", "--type", "2"});
    ASSERT_EQ(backups.status, 0) << backups.err;
    // What went, per folder.
    EXPECT_EQ(backups.out,
              "backups deleted (type 2): removed 1 file, 3 B\n"
              "  /sdcard/Tarvik/                                   1 file   3 B\n");
    EXPECT_FALSE(exists("/sdcard/Tarvik/Backup_1.zip"));
    EXPECT_TRUE(exists("/sdcard/Tarvik/old.log"));

    ProcessResult logs = vdctl({"delete-logs", "--type", "0", "--json"});
    ASSERT_EQ(logs.status, 0) << logs.err;
    EXPECT_FALSE(exists("/sdcard/Tarvik/old.log"));
    EXPECT_TRUE(exists("/sdcard/Tarvik/config.json"));
    json_t* report = json_object_get(json_object_get(status(), "statuses"), "delete_logs");
    EXPECT_EQ(json_integer_value(json_object_get(report, "status")), 0);

    EXPECT_EQ(vdctl({"delete-logs", "--type", "3"}).status, 2);
}

TEST_F(VdctlCommandsTest, TheHistorySaysWhoAskedWhatChangedAndWhatTheDaemonAnswered) {
    ASSERT_EQ(vdctl({"set", "LogcatModule", "Main log file count", "0"}).status, 1);
    ProcessResult history = vdctl({"history", "--json"});
    ASSERT_EQ(history.status, 0) << history.err;
    json_t* root = json_loads(history.out.c_str(), 0, nullptr);
    json_t* set = elementWith(json_object_get(root, "entries"), "operation", "set");
    ASSERT_NE(set, nullptr) << history.out;
    EXPECT_STREQ(json_string_value(json_object_get(set, "who")), "vdctl");
    EXPECT_STREQ(json_string_value(json_object_get(set, "outcome")), "failed");
    // The value asked for, and why it was refused; nothing changed.
    EXPECT_STREQ(json_string_value(json_object_get(json_object_get(set, "request"), "value")), "0");
    EXPECT_EQ(json_array_size(json_object_get(set, "changes")), 0u) << history.out;
    json_t* errors = json_object_get(json_object_get(set, "answer"), "errors");
    EXPECT_EQ(json_array_size(errors), 1u) << history.out;
    std::string error = json_string_value(json_object_get(json_object_get(set, "answer"), "error"));
    EXPECT_NE(error.find("\"0\" refused, \"2\" kept"), std::string::npos) << error;
    json_decref(root);
}

TEST_F(VdctlCommandsTest, TheLogIsShownThroughItsFiltersFromBothFilesOfTheRing) {
    // This older line is written by hand into the second file of the ring, in the log's own line
    // format, while the calls below log to the current one.
    writeFile("/dev/log/main.1", "12-20 09:00:00.000     1     1 W e2e: before the rotation\n");
    __android_log_print(ANDROID_LOG_WARN, "e2e", "a warning");
    __android_log_print(ANDROID_LOG_INFO, "e2e", "an info line");
    ProcessResult log = vdctl({"log", "e2e:W", "*:S"});
    ASSERT_EQ(log.status, 0) << log.err;
    size_t older = log.out.find(" W e2e: before the rotation\n");
    size_t newer = log.out.find(" W e2e: a warning\n");
    ASSERT_NE(newer, std::string::npos) << log.out;
    // This also catches a missing older line: find then gives npos, the largest size_t, which is
    // not below any position.
    EXPECT_LT(older, newer) << log.out;
    EXPECT_EQ(log.out.find("an info line"), std::string::npos);
    EXPECT_EQ(log.out.find(" vestrad: "), std::string::npos);
    // Q is not a log priority, so the filter is rejected as a wrong argument with status 2.
    EXPECT_EQ(vdctl({"log", "e2e:Q"}).status, 2);
}

TEST_F(VdctlCommandsTest, TheTourWalksThroughAndLeavesTheSettingAsItWas) {
    ProcessResult tour = vdctl({"tour"});
    ASSERT_EQ(tour.status, 0) << tour.out << tour.err;
    // Each text only has to appear somewhere in the output; their order is not checked.
    for (const char* step : {"== 1/5", "== 2/5", "== 3/5", "== 4/5", "== 5/5",
                             "the daemon restarted the changed modules", "bug report: /sdcard/"})
        EXPECT_NE(tour.out.find(step), std::string::npos) << step << "\n" << tour.out;
    // The tour changes a setting and runs the daemon along the way, so the default count of 2 and
    // state 0 show that it put both back.
    EXPECT_EQ(setting("LogcatModule", "Main log file count"), "2");
    EXPECT_EQ(json_integer_value(json_object_get(status(), "state")), 0);
}

TEST_F(VdctlCommandsTest, ConfigEditSendsWhatTheEditorSaved) {
    // An editor that changes the filter in the file it is given.
    writeFile("/editor", "#!/bin/sh\nsed -i 's/\"\\*:V\"/\"vestrad:W\"/' \"$1\"\n");
    ASSERT_EQ(chmod(hostPath("/editor").c_str(), 0755), 0);
    // vdctl is run directly here because the editor is chosen through the environment passed with
    // the call.
    ProcessResult edit = vdtest::runProcess(
            {vdtest::toolPath("vdctl"), "config", "edit"},
            {"VESTRAD_DEVICE_ROOT=" + root_, "-VISUAL", "EDITOR=" + hostPath("/editor")});
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_NE(edit.out.find("LogcatModule / Main log filter: \"*:V\" -> \"vestrad:W\""),
              std::string::npos)
            << edit.out;
    EXPECT_EQ(setting("LogcatModule", "Main log filter"), "vestrad:W");

    // The program true exits with 0 without touching the file, so the document comes back
    // identical. That counts as success, and nothing is sent.
    ProcessResult unchanged =
            vdtest::runProcess({vdtest::toolPath("vdctl"), "config", "edit"},
                               {"VESTRAD_DEVICE_ROOT=" + root_, "-VISUAL", "EDITOR=true"});
    EXPECT_EQ(unchanged.status, 0) << unchanged.err;
    EXPECT_EQ(unchanged.out, "no change; nothing sent\n");
}

// The daemon loads a hand edit of config.json while the person still edits
// the document vdctl fetched before: only what the person edited is sent,
// and the daemon's newer value stays.
TEST_F(VdctlCommandsTest, ConfigEditKeepsWhatTheDaemonChangedWhileTheEditorRan) {
    ASSERT_EQ(mkfifo(hostPath("/gate").c_str(), 0600), 0);
    // An editor that says it has begun, waits at the gate, then edits.
    writeFile("/editor", "#!/bin/sh\necho editing\nread go < \"" + hostPath("/gate") +
                                 "\"\nsed -i 's/\"\\*:V\"/\"vestrad:W\"/' \"$1\"\n");
    ASSERT_EQ(chmod(hostPath("/editor").c_str(), 0755), 0);
    vdtest::BackgroundProcess edit(
            {vdtest::toolPath("vdctl"), "config", "edit"},
            {"VESTRAD_DEVICE_ROOT=" + root_, "-VISUAL", "EDITOR=" + hostPath("/editor")});
    ASSERT_TRUE(edit.waitForOutput("editing\n", 20000)) << edit.output();

    const std::string two = "\"Main log file count\", \"type\": \"int\", \"value\": \"2\"";
    const std::string five = "\"Main log file count\", \"type\": \"int\", \"value\": \"5\"";
    std::string file = readFile("/sdcard/Tarvik/config.json");
    size_t at = file.find(two);
    ASSERT_NE(at, std::string::npos) << file;
    writeFile("/sdcard/Tarvik/config.json", file.replace(at, two.size(), five));
    ASSERT_TRUE(vdtest::eventually([&] {
        return setting("LogcatModule", "Main log file count") == "5";
    })) << daemon_->log();

    // The editor goes on (its read has the gate open, or is about to).
    int gate = -1;
    ASSERT_TRUE(vdtest::eventually([&] {
        gate = ::open(hostPath("/gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return gate >= 0;
    }));
    ASSERT_EQ(::write(gate, "go\n", 3), 3);
    ::close(gate);
    int status = edit.wait(60000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << edit.output();
    // Only the edit is a change: the count the daemon loaded is not undone.
    EXPECT_NE(edit.output().find("LogcatModule / Main log filter: \"*:V\" -> \"vestrad:W\"\n"),
              std::string::npos)
            << edit.output();
    EXPECT_EQ(edit.output().find("Main log file count"), std::string::npos) << edit.output();
    EXPECT_EQ(setting("LogcatModule", "Main log filter"), "vestrad:W");
    EXPECT_EQ(setting("LogcatModule", "Main log file count"), "5");
}

}  // namespace
