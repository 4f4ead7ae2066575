// What a person reads from vdctl: tables of invocations run in order on one
// device, each with the exit status and what it must print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/control_e2e_fixture.h"
#include "tests/support/device_fixtures.h"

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

}  // namespace
