// What a person reads from vdctl: tables of invocations run in order on one
// device, each with the exit status and what it must print.
#include <gtest/gtest.h>
#include <jansson.h>

#include <string>
#include <vector>

#include "control/common/json_lines.h"
#include "tests/support/control_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/terminal.h"

namespace {

using vdtest::ProcessResult;

// One invocation. `out` is the whole standard output when `exact`, else a
// part of it; `err` a part of standard error ("" asks for none at all);
// `absent`, when given, must appear in neither.
struct Invocation {
    std::vector<std::string> args;
    int status;
    std::string out;
    bool exact;
    std::string err;
    std::string absent = "";
};

class VdctlOutputTest : public vdtest::ControlE2eTest {
  protected:
    void run(const std::vector<Invocation>& table) {
        for (const Invocation& row : table) {
            std::string line;
            for (const std::string& a : row.args)
                line += " " + a;
            ProcessResult r = vdctl(row.args);
            EXPECT_EQ(r.status, row.status) << "vdctl" << line << "\n" << r.out << r.err;
            if (row.exact)
                EXPECT_EQ(r.out, row.out) << "vdctl" << line << "\n" << r.err;
            else
                EXPECT_NE(r.out.find(row.out), std::string::npos) << "vdctl" << line << "\n"
                                                                  << r.out;
            if (row.err.empty())
                EXPECT_EQ(r.err, "") << "vdctl" << line;
            else
                EXPECT_NE(r.err.find(row.err), std::string::npos) << "vdctl" << line << "\n"
                                                                  << r.err;
            if (!row.absent.empty()) {
                EXPECT_EQ(r.out.find(row.absent), std::string::npos) << "vdctl" << line << r.out;
                EXPECT_EQ(r.err.find(row.absent), std::string::npos) << "vdctl" << line << r.err;
            }
        }
    }
};

TEST_F(VdctlOutputTest, ARefusedValueIsPutBackAndSaidSoAndAChangeIsJudgedByItsOwnSettings) {
    // A module of its own that reports a problem on every check and corrects
    // nothing: its problem is outstanding, never another change's failure.
    vdtest::installPlugin(root_, "lib_vd_generic.so", "lib_vd_StrictModule.so");
    vdtest::writeFixtureScript(root_,
                               "StrictModule int Level=7\nStrictModule problem Level=is never "
                               "right\n");
    startBoth();
    const std::string count = "LogcatModule / Main log file count: ";
    run({
            // Refused by the plug-in: the value it had is back, and nothing changed.
            {{"set", "LogcatModule", "Main log file count", "0"},
             1,
             "no setting changed\n",
             true,
             "vdctl: set: " + count +
                     "must be a whole number from 1 to 20: \"0\" refused, \"2\" kept\n",
             "restarted"},
            {{"config", "get"}, 0, "\"name\": \"Main log file count\",\n", false, ""},
            // Taken: the one change, and no word of the strict module's
            // problem in its failure.
            {{"set", "LogcatModule", "Main log file count", "3"},
             0,
             count + "\"2\" -> \"3\"\n",
             true,
             "vdctl: still outstanding (not this change's): StrictModule / Level: is never right"},
            {{"set", "LogcatModule", "Main log file count", "21"},
             1,
             "no setting changed\n",
             true,
             "\"21\" refused, \"3\" kept"},
            // The same value again changes nothing, and says only that.
            {{"set", "LogcatModule", "Main log file count", "3"},
             0,
             "no setting changed\n",
             true,
             ""},
            // The strict module's own setting fails its change.
            {{"set", "StrictModule", "Level", "8"},
             1,
             "StrictModule / Level: \"7\" -> \"8\"\n",
             true,
             "vdctl: set: StrictModule / Level: is never right\n"},
            // Status keeps the problem the daemon still has, not the refusals.
            {{"status"},
             0,
             "  StrictModule / Level: is never right\n",
             false,
             "",
             "Main log file count: must"},
    });
}

TEST_F(VdctlOutputTest, AChoiceIsShownAndTakenByItsText) {
    startBoth();
    const std::string duration = "OneTouchModule / Log Duration (sec): ";
    run({
            {{"set", "OneTouchModule", "Log Duration (sec)", "3600"},
             0,
             duration + "\"1800\" -> \"3600\"\n",
             true,
             ""},
            // An index still works.
            {{"set", "OneTouchModule", "Log Duration (sec)", "2"},
             0,
             duration + "\"3600\" -> \"7200\"\n",
             true,
             ""},
            {{"set", "OneTouchModule", "Log Duration (sec)", "60"},
             2,
             "",
             true,
             "(choices: \"1800\", \"3600\", \"7200\", \"10800\", \"14400\"; or their index, 0 to "
             "4)"},
            {{"history", "-n", "3"}, 0, "    " + duration + "\"3600\" -> \"7200\"\n", false, ""},
            {{"reset", "--yes"}, 0, duration + "\"7200\" -> \"1800\"\n", false, ""},
    });
}

TEST_F(VdctlOutputTest, TheHistoryTellsInWordsWhatWasAskedAndWhatTheDaemonAnswered) {
    startBoth();
    const std::string count = "LogcatModule / Main log file count";
    const std::string duration = "OneTouchModule / Log Duration (sec)";
    run({
            {{"start"}, 0, "running\n", true, ""},
            {{"set", "LogcatModule", "Main log file count", "3"}, 0, "\"2\" -> \"3\"", false, ""},
            {{"set", "LogcatModule", "Main log file count", "0"}, 1, "", false, "refused"},
            {{"set", "OneTouchModule", "Log Duration (sec)", "60"}, 2, "", true, "choices"},
            {{"bugreport"}, 0, "bug report: /sdcard/Tarvik/ZqBugreport-", false, ""},
            {{"delete-logs", "--type", "1"}, 0, "logs deleted (type 1): removed ", false, ""},
            {{"stop"}, 0, "stopped\n", true, ""},
    });
    // Each entry: what was asked as it was typed, what changed, and the
    // answer a fact a line; no JSON, and no line ends in blanks.
    const std::vector<std::string> entries = {
            "start            done\n    run state: transition -> running\n",
            "set              done       " + count + " = 3\n    " + count +
                    ": \"2\" -> \"3\"\n    run state: transition -> running\n    document sent\n",
            // The module's refusal is the error: told once.
            "set              failed     " + count + " = 0\n    " + count +
                    ": must be a whole number from 1 to 20: \"0\" refused, \"3\" kept\n"
                    "    run state: transition -> running\n    document sent\n",
            "set              refused    " + duration + " = 60\n    " + duration +
                    ": \"60\" is not one of its choices (choices: \"1800\", \"3600\", \"7200\", "
                    "\"10800\", \"14400\"; or their index, 0 to 4)\n    document sent\n",
            "bugreport        done\n    SUCCESS (status 0): /sdcard/Tarvik/ZqBugreport-",
            ".zip\n    host path: " + root_ + "/sdcard/Tarvik/ZqBugreport-",
            "delete-logs      done       type 1 (logs)\n    delete status 0\n    removed ",
            "stop             done\n    run state: transition -> stopped\n",
    };
    std::vector<Invocation> table;
    for (const std::string& entry : entries)
        table.push_back({{"history"}, 0, entry, false, "", "{"});
    table.push_back({{"history"}, 0, "stop", false, "", " \n"});
    run(table);
}

TEST_F(VdctlOutputTest, AMistypedNameGetsTheNearestOne) {
    startBoth();
    run({
            {{"set", "LogcatModul", "Main log file count", "3"},
             2,
             "",
             true,
             "vdctl: set: the daemon has no module \"LogcatModul\"; did you mean "
             "\"LogcatModule\"?\n"},
            {{"set", "LogcatModule", "main log file cont", "3"},
             2,
             "",
             true,
             "has no setting \"main log file cont\"; did you mean \"Main log file count\"?"},
            {{"set", "ZZZ", "x", "1"}, 2, "", true, "(there are: \"Tarvik Settings\", "},
    });
}

TEST_F(VdctlOutputTest, ScriptsGetAStateCheckAndTheVersionAndReadsAreLeftOutOfTheHistory) {
    startBoth();
    run({
            {{"--version"}, 0, "vdctl 13.0.", false, ""},
            {{"is-running"}, 1, "stopped\n", true, ""},
            {{"start"}, 0, "running\n", true, ""},
            {{"is-running"}, 0, "running\n", true, ""},
            {{"config", "get"}, 0, "\"LogcatModule\"", false, ""},
            {{"history"}, 0, "start            done", false, "", "config get"},
            {{"history", "--all"}, 0, "config get       done", false, ""},
            {{"stauts"}, 2, "", true, "unknown command \"stauts\"; did you mean \"status\"?"},
            {{"log", "--since", "soon"}, 2, "", true, "--since takes"},
            {{"log", "--color=sometimes"}, 2, "", true, "--color takes auto, always or never"},
    });
    // The daemon gone (the service started again finds it not polling): its
    // last report is no state of now.
    daemon_->kill(9);
    service_->kill(9);
    startService();
    run({{{"is-running"},
          1,
          "unknown\n",
          true,
          "the daemon last reported running and is not "
          "polling"}});
}

TEST_F(VdctlOutputTest, TheLogIsReadFromItsFilesByCountTimeAndAsParsedJson) {
    writeFile("/dev/log/main.1",
              "01-02 03:04:05.678    12    34 I e2e: first\n"
              "01-02 03:04:06.000    12    34 W e2e: second\n"
              "01-02 03:04:07.000    12    34 E e2e: third: with a colon\n"
              "01-02 03:04:07.500    12    34 I other: not ours\n");
    const std::string second = "01-02 03:04:06.000    12    34 W e2e: second\n";
    const std::string third = "01-02 03:04:07.000    12    34 E e2e: third: with a colon\n";
    run({
            {{"log", "-n", "1", "e2e:V", "*:S"}, 0, third, true, ""},
            {{"log", "--since", "01-02 03:04:06", "e2e:V", "*:S"}, 0, second + third, true, ""},
            {{"log", "--since", "2027-01-02 03:04:06.5", "e2e:V", "*:S"}, 0, third, true, ""},
            {{"log", "-o", "json", "-n", "1", "e2e:V", "*:S"},
             0,
             "{\"time\":\"01-02 03:04:07.000\",\"pid\":12,\"tid\":34,\"priority\":\"E\",\"tag\":"
             "\"e2e\",\"message\":\"third: with a colon\"}\n",
             true,
             ""},
            // Colour only where asked for, or on a terminal.
            {{"log", "--color=always", "-n", "1", "e2e:V", "*:S"},
             0,
             "\x1b[31m" + third.substr(0, third.size() - 1) + "\x1b[0m\n",
             true,
             ""},
            {{"log", "-n", "1", "e2e:V", "*:S"}, 0, third, true, "", "\x1b["},
    });
    std::vector<std::string> argv = {vdtest::toolPath("vdctl"), "log", "-n", "1", "e2e:W", "*:S"};
    vdtest::TerminalResult coloured = vdtest::runOnTerminal(argv, {"VESTRAD_DEVICE_ROOT=" + root_});
    EXPECT_EQ(coloured.status, 0);
    EXPECT_NE(coloured.output.find("\x1b[31m01-02 03:04:07.000"), std::string::npos)
            << coloured.output;
    vdtest::TerminalResult plain =
            vdtest::runOnTerminal(argv, {"VESTRAD_DEVICE_ROOT=" + root_, "NO_COLOR=1"});
    EXPECT_EQ(plain.output.find("\x1b["), std::string::npos) << plain.output;
}

TEST_F(VdctlOutputTest, DeleteLogsAndResetAskOnATerminalAndDeleteLogsSaysWhatWent) {
    startBoth();
    writeFile("/sdcard/Tarvik/memory/memory_1.txt", "12345");
    writeFile("/sdcard/Tarvik/old.log", "1234567890");
    std::vector<std::string> env = {"VESTRAD_DEVICE_ROOT=" + root_};
    std::vector<std::string> argv = {vdtest::toolPath("vdctl"), "delete-logs", "--type", "1"};
    const char question[] = "Delete logs? This cannot be undone. [y/N] ";
    vdtest::TerminalResult no = vdtest::runOnTerminal(argv, env, question, "n\n");
    EXPECT_EQ(no.status, 1) << no.output;
    EXPECT_NE(no.output.find("vdctl: delete-logs: not confirmed; nothing was done"),
              std::string::npos)
            << no.output;
    EXPECT_TRUE(exists("/sdcard/Tarvik/old.log"));

    vdtest::TerminalResult yes = vdtest::runOnTerminal(argv, env, question, "y\n");
    EXPECT_EQ(yes.status, 0) << yes.output;
    for (const char* line : {"logs deleted (type 1): removed 2 files, 15 B",
                             "  /sdcard/Tarvik/                                   1 file   10 B",
                             "  /sdcard/Tarvik/memory/                            1 file   5 B"})
        EXPECT_NE(yes.output.find(line), std::string::npos) << line << "\n" << yes.output;
    EXPECT_FALSE(exists("/sdcard/Tarvik/old.log"));

    vdtest::TerminalResult reset = vdtest::runOnTerminal(
            {vdtest::toolPath("vdctl"), "reset"}, env,
            "Reset every setting of every module to its default? [y/N] ", "\n");
    EXPECT_EQ(reset.status, 1) << reset.output;
    // Off a terminal, and with --yes, nobody is asked.
    run({{{"delete-logs", "--type", "1"},
          0,
          "logs deleted (type 1): nothing was there to remove\n",
          true,
          ""},
         {{"reset", "--yes"}, 0, "no setting changed\n", true, ""}});
}

TEST_F(VdctlOutputTest, SecureModeIsSwitchedAndWhatItsCleanUpRemovedIsToldAndRecorded) {
    startBoth();
    run({
            {{"secure-mode"}, 0, "secure mode off\n", true, ""},
            {{"secure-mode", "on"}, 0, "secure mode on\n", false, ""},
            {{"secure-mode", "on"}, 0, "secure mode on already\n", true, ""},
            {{"secure-mode", "sideways"}, 2, "", true, "secure-mode takes on or off"},
    });
    ProcessResult backup = vdctl({"backup"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    std::string archive = backup.out.substr(8, backup.out.find('\n') - 8);  // "backup: PATH"
    ASSERT_TRUE(exists(archive)) << backup.out;
    std::string name = archive.substr(archive.rfind('/') + 1);
    // The backup is listed where it lies, outside the secure folder.
    // The history keeps what the backup made.
    run({{{"history"},
          0,
          "backup           done\n    SUCCESS (status 0): " + archive +
                  "\n    host path: " + root_ + archive + "\n",
          false,
          ""}});
    run({{{"secure-mode", "off", "--yes"},
          0,
          "secure mode off\nremoved 1 file, ",
          false,
          "",
          "config.json"}});
    EXPECT_FALSE(exists(archive));
    ProcessResult history = vdctl({"history", "--json"});
    json_t* root = json_loads(history.out.c_str(), 0, nullptr);
    json_t* entry = elementWith(json_object_get(root, "entries"), "operation", "secure-mode");
    ASSERT_NE(entry, nullptr) << history.out;
    json_t* removed = json_object_get(json_object_get(entry, "answer"), "removed");
    json_t* folder = elementWith(removed, "folder", "/sdcard/Tarvik/");
    ASSERT_NE(folder, nullptr) << history.out;
    std::string names = vdcontrol::Json(json_incref(json_object_get(folder, "names"))).dump();
    EXPECT_NE(names.find("\"" + name + "\""), std::string::npos) << names;
    json_decref(root);
}

}  // namespace
