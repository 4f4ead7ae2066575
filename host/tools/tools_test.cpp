// The host tools, run as processes on a laid-out device root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include "tests/support/device_root_fixture.h"
#include "tests/support/process_runner.h"

namespace {

using vdtest::runProcess;
using vdtest::toolPath;

// Fixture that lays out a device with the real vestrad-device-setup before each test. Tests then
// change files and properties under root_ and start tools as separate processes, so they see exit
// status, standard output and standard error as a caller would.
class Tools : public vdtest::DeviceRootTest {
  protected:
    // The base class goes first because root_ is used right after it. A failed assertion here
    // makes gtest skip the test body, so no test runs on a half-made device.
    void SetUp() override {
        DeviceRootTest::SetUp();
        env_ = {"VESTRAD_DEVICE_ROOT=" + root_, "-VESTRAD_TIME_SCALE"};
        auto r = runProcess({toolPath("vestrad-device-setup"), root_}, env_);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Runs the tool from toolPath. The arguments are taken by value because the program's path is
    // put in front of them.
    vdtest::ProcessResult run(const std::string& tool, std::vector<std::string> args = {}) {
        args.insert(args.begin(), toolPath(tool));
        return runProcess(args, env_);
    }
    // Runs the tool from the device's own /system/bin, so the test also depends on setup having
    // put a working one there.
    vdtest::ProcessResult device(const std::string& tool, std::vector<std::string> args = {}) {
        args.insert(args.begin(), hostPath("/system/bin/" + tool));
        return runProcess(args, env_);
    }
    // Environment entries given to the tools; they point at this test's root.
    std::vector<std::string> env_;
};

TEST_F(Tools, SetupLaysOutADevice) {
    for (const char* folder :
         {"/sdcard", "/storage", "/system/lib64", "/system/bin", "/enterprise", "/data/misc/wifi",
          "/mnt", "/dev/binder", "/dev/log", "/dev/__properties__"}) {
        struct stat st;
        // A fatal check, because st holds nothing usable when stat fails.
        ASSERT_EQ(::stat(hostPath(folder).c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
    }
    // Later tests count on these two values: getprop lists the 34 and settings reads the 5.
    EXPECT_EQ(property("ro.build.version.sdk"), "34");
    EXPECT_EQ(property("settings.global.boot_count"), "5");
    // access follows symbolic links, so a link to an executable passes as well as a copy.
    EXPECT_EQ(::access(hostPath("/system/bin/settings").c_str(), X_OK), 0);
    EXPECT_EQ(::access(hostPath("/system/bin/bugreportz").c_str(), X_OK), 0);
    EXPECT_EQ(::access(hostPath("/system/bin/logcat").c_str(), X_OK), 0);
    EXPECT_EQ(::access(hostPath("/system/bin/dmesg").c_str(), X_OK), 0);
    EXPECT_EQ(::access(hostPath("/system/bin/log").c_str(), X_OK), 0);
}

TEST_F(Tools, SetupKeepsWhatIsThereAndAddsCardsAndPlugins) {
    // Setup has already run once and gave 5. A second run must leave this 0 alone.
    setProperty("settings.global.boot_count", "0");
    writeFile("/plugins/lib_vd_one.so", "one");
    writeFile("/plugins/other.so", "other");
    auto r = runProcess({toolPath("vestrad-device-setup"), "--plugins", hostPath("/plugins"),
                         "--card", "1A2B-3C4D", root_},
                        env_);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(property("settings.global.boot_count"), "0");
    EXPECT_EQ(readFile("/system/lib64/lib_vd_one.so"), "one");
    // Both files were in the plugin folder, but only the one named lib_vd_one.so may be taken
    // over.
    EXPECT_FALSE(exists("/system/lib64/other.so"));
    struct stat st;
    ASSERT_EQ(::stat(hostPath("/storage/1A2B-3C4D").c_str(), &st), 0);
    // 0060 is read and write for the group. Comparing with the whole mask requires both bits,
    // where a plain non-zero test would accept either.
    EXPECT_EQ(st.st_mode & 0060, 0060u);

    // "../x" would lead out of the folder that holds the cards, so it has to be refused as a usage
    // error.
    EXPECT_EQ(runProcess({toolPath("vestrad-device-setup"), "--card", "../x", root_}, env_).status,
              2);
    EXPECT_EQ(runProcess({toolPath("vestrad-device-setup")}, {"-VESTRAD_DEVICE_ROOT"}).status, 2);
}

TEST_F(Tools, SetupTakesRelativeFoldersFromWhereItWasStarted) {
    // The tests run in the root: "device" is a device inside it, and
    // "plugins" is not inside that device.
    writeFile("/plugins/lib_vd_one.so", "one");
    auto r = runProcess({toolPath("vestrad-device-setup"), "--plugins", "plugins", "device"}, env_);
    ASSERT_EQ(r.status, 0) << r.err;
    // Had "plugins" been looked up inside the device, it would have meant /device/plugins, which
    // this test never makes, and no library would arrive here.
    EXPECT_EQ(readFile("/device/system/lib64/lib_vd_one.so"), "one");
}

TEST_F(Tools, GetpropAndSetprop) {
    EXPECT_EQ(run("setprop", {"persist.sys.vd.autostart", "true"}).status, 0);
    EXPECT_EQ(run("getprop", {"persist.sys.vd.autostart"}).out, "true\n");
    EXPECT_EQ(run("getprop", {"persist.sys.vd.unset", "fallback"}).out, "fallback\n");
    // With no default given, an unset property prints just the line end.
    EXPECT_EQ(run("getprop", {"persist.sys.vd.unset"}).out, "\n");
    auto list = run("getprop");
    EXPECT_NE(list.out.find("[persist.sys.vd.autostart]: [true]\n"), std::string::npos);
    EXPECT_NE(list.out.find("[ro.build.version.sdk]: [34]\n"), std::string::npos);

    auto bad = run("setprop", {"bad name", "x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("invalid property name"), std::string::npos);
    // 92 bytes is one more than setprop takes, since PROPERTY_VALUE_MAX includes the ending NUL.
    // The name is valid, so it is the length that gets refused.
    auto longValue = run("setprop", {"a.b", std::string(92, 'v')});
    EXPECT_EQ(longValue.status, 1);
    // The refused value must not have been stored in a shortened form either.
    EXPECT_EQ(property("a.b", "unset"), "unset");
    EXPECT_EQ(run("setprop", {"only-name"}).status, 1);
}

TEST_F(Tools, EveryToolRefusesABadEnvironment) {
    for (const char* tool : {"getprop", "setprop", "logcat", "dmesg", "settings", "bugreportz"}) {
        for (const std::vector<std::string>& env :
             {std::vector<std::string>{"-VESTRAD_DEVICE_ROOT"},
              std::vector<std::string>{"VESTRAD_DEVICE_ROOT=relative"},
              std::vector<std::string>{"VESTRAD_DEVICE_ROOT=" + root_ + "/nope"},
              std::vector<std::string>{"VESTRAD_DEVICE_ROOT=" + root_, "VESTRAD_TIME_SCALE=-1"}}) {
            // Run with a good environment, "x y" would make settings exit 1 with its usage text,
            // and logcat and dmesg complain about an argument and print theirs. Status 2 with a
            // single line of error therefore shows that the environment is checked before the
            // arguments.
            auto r = runProcess({toolPath(tool), "x", "y"}, env);
            EXPECT_EQ(r.status, 2) << tool;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << tool << ": " << r.err;
            EXPECT_EQ(r.out, "") << tool;
        }
    }
}

TEST_F(Tools, SettingsStandIn) {
    EXPECT_EQ(device("settings", {"get", "global", "boot_count"}).out, "5\n");
    // An unset name is no error: the tool prints "null".
    EXPECT_EQ(device("settings", {"get", "global", "nothing"}).out, "null\n");
    EXPECT_EQ(device("settings", {"put", "global", "boot_count", "1"}).status, 0);
    // Each call is a new process, so the value read here was kept in the device's properties and
    // not in the tool.
    EXPECT_EQ(device("settings", {"get", "global", "boot_count"}).out, "1\n");
    EXPECT_EQ(device("settings", {"get", "elsewhere", "x"}).status, 1);
    // With one argument there is no namespace to look at; the count check has to catch this before
    // argv[2] is used.
    EXPECT_EQ(device("settings", {"get"}).status, 1);
}

TEST_F(Tools, BugreportzWritesARealArchive) {
    writeFile("/dev/log/main.1", "12-20 09:00:00.000     1     1 I vestrad: from before\n");
    writeFile("/dev/log/main", "12-20 10:00:00.000     1     1 I vestrad: hello\n");
    auto r = device("bugreportz");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::smatch m;
    // The whole output must be this one line. The captured part is a path as the device sees it,
    // so it goes through hostPath before the archive is opened.
    const std::regex line(
            R"(OK:(/data/user_de/0/com\.android\.shell/files/bugreports/bugreport-[^/]+-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.zip)\n)");
    ASSERT_TRUE(std::regex_match(r.out, m, line)) << r.out;
    unzFile zip = unzOpen(hostPath(m[1]).c_str());
    ASSERT_NE(zip, nullptr);
    // The last argument, 1, makes minizip compare the name case-sensitively.
    ASSERT_EQ(unzLocateFile(zip, "main_log.txt", 1), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zip), UNZ_OK);
    // Zero-filled, and at most 255 bytes are read into it, so it always ends in a NUL and can
    // become a string. The two log lines written above take 102 bytes.
    char buf[256] = {0};
    int n = unzReadCurrentFile(zip, buf, sizeof(buf) - 1);
    EXPECT_GT(n, 0);
    // Both files of the log, the previous one first.
    std::string log(buf);
    EXPECT_NE(log.find("vestrad: hello"), std::string::npos) << log;
    // find gives npos, the largest value, for a missing text, so this also fails when the line of
    // the previous file is absent.
    EXPECT_LT(log.find("vestrad: from before"), log.find("vestrad: hello")) << log;
    unzCloseCurrentFile(zip);
    EXPECT_EQ(unzLocateFile(zip, "properties.txt", 1), UNZ_OK);
    unzClose(zip);
}

TEST_F(Tools, BugreportzReportsFailure) {
    // The report folder's place is taken by a file.
    vdtest::removeTree(hostPath("/data/user_de"));
    // With a regular file in this place no folder can be made below it, so the report cannot be
    // written.
    writeFile("/data/user_de", "blocked");
    auto r = device("bugreportz");
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(r.out.rfind("FAIL:", 0), 0u) << r.out;
}

TEST_F(Tools, LogcatPrintsFiltersAndFollows) {
    writeFile("/dev/log/main",
              "12-20 10:00:00.000   100   101 D vestrad: debug line\n"
              "12-20 10:00:00.001   100   101 E vestrad: error line\n"
              "12-20 10:00:00.002   100   101 I other: other line\n");
    std::string all = run("logcat").out;
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3);
    auto errors = run("logcat", {"*:E"});
    EXPECT_EQ(errors.out, "12-20 10:00:00.001   100   101 E vestrad: error line\n");
    // -s silences each tag without a filter of its own, and other:V then lets that one tag
    // through.
    auto tagged = run("logcat", {"-s", "other:V"});
    EXPECT_EQ(tagged.out, "12-20 10:00:00.002   100   101 I other: other line\n");
    // Q is not a priority letter, so the filter is refused as a bad argument.
    EXPECT_EQ(run("logcat", {"*:Q"}).status, 2);

    vdtest::BackgroundProcess follower({toolPath("logcat"), "-f", "vestrad:I", "*:S"}, env_);
    // Waiting for this line means the first printing is under way from the old contents, so the
    // line appended below has to come from following.
    ASSERT_TRUE(follower.waitForOutput("error line", 5000));
    FILE* f = fopen(hostPath("/dev/log/main").c_str(), "a");
    fputs("12-20 10:00:01.000   100   101 I vestrad: appended\n", f);
    fclose(f);
    EXPECT_TRUE(follower.waitForOutput("appended", 5000)) << follower.output();
    EXPECT_EQ(follower.output().find("debug line"), std::string::npos);

    EXPECT_EQ(run("logcat", {"-c"}).status, 0);
    EXPECT_EQ(readFile("/dev/log/main"), "");
}

TEST_F(Tools, LogcatReadsThePreviousFileFirstAndSelectsByCountOrTime) {
    writeFile("/dev/log/main.1",
              "12-20 10:00:00.000   100   101 I vestrad: one\n"
              "12-20 10:00:00.500   100   101 I vestrad: two\n");
    writeFile("/dev/log/main",
              "12-20 10:00:01.000   100   101 I vestrad: three\n"
              "12-20 10:00:01.000   100   101 D other: four\n"
              "12-20 10:00:02.250   100   101 I vestrad: five\n");
    // Reduces the output to the message texts, each followed by a space. The colons within the
    // time have no space after them, so the first ": " is the one behind the tag.
    auto texts = [&](std::vector<std::string> args) {
        auto r = run("logcat", args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out;
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line))
            out += line.substr(line.find(": ") + 2) + " ";
        return out;
    };
    EXPECT_EQ(texts({}), "one two three four five ");
    EXPECT_EQ(texts({"-v", "threadtime", "-d"}), "one two three four five ");
    // The count runs over both files as one log and takes the newest lines.
    EXPECT_EQ(texts({"-t", "2"}), "four five ");
    // Lines are counted after filtering. "four" has the tag other and is dropped, so the last two
    // that pass are "three" and "five".
    EXPECT_EQ(texts({"-t", "2", "vestrad:I", "*:S"}), "three five ");
    // The bound is inclusive: the line stamped exactly .500 is printed. One millisecond later, in
    // the next check, it is left out.
    EXPECT_EQ(texts({"-t", "12-20 10:00:00.500"}), "two three four five ");
    EXPECT_EQ(texts({"-t", "12-20 10:00:00.501"}), "three four five ");
    EXPECT_EQ(texts({"-t", "2023-12-20 10:00:01"}), "three four five ");
    // A time after the last line selects nothing, which is not an error.
    EXPECT_EQ(texts({"-t", "12-20 10:00:03.000"}), "");
    // A count larger than the log gives the whole log.
    EXPECT_EQ(texts({"-t", "100"}), "one two three four five ");

    // "soon" is not all digits, so it is tried as a time and fails. "0" is read as a count and
    // refused because a count must be above zero. The hour 25 does not exist.
    for (std::vector<std::string> bad : {std::vector<std::string>{"-t"},
                                         {"-t", "soon"},
                                         {"-t", "0"},
                                         {"-T", "12-20 25:00:00"},
                                         {"-v", "brief"},
                                         {"-v"},
                                         {"-x"}}) {
        auto r = run("logcat", bad);
        EXPECT_EQ(r.status, 2) << bad[0];
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << bad[0];
    }
    auto help = run("logcat", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: logcat", 0), 0u) << help.out;

    EXPECT_EQ(run("logcat", {"-c"}).status, 0);
    EXPECT_EQ(readFile("/dev/log/main"), "");
    // Clearing empties main but removes main.1, and the run after it must cope with the missing
    // file.
    EXPECT_FALSE(exists("/dev/log/main.1"));
    EXPECT_EQ(run("logcat").out, "");
}

TEST_F(Tools, LogcatFollowsTheLogAcrossARotation) {
    writeFile("/dev/log/main",
              "12-20 10:00:00.000   100   101 I vestrad: old\n"
              "12-20 10:00:01.000   100   101 I vestrad: last before\n");
    // -T 1 prints only the newest line before following, so "old" must not appear at any point.
    vdtest::BackgroundProcess follower({toolPath("logcat"), "-T", "1"}, env_);
    // The follower must have read the file before it is renamed; otherwise it might start after
    // the rotation and the test would prove nothing.
    ASSERT_TRUE(follower.waitForOutput("last before", 5000));
    // A rotation as the log makes it: the full file is renamed, a writer
    // that has not noticed yet adds to it, and the others write a new one.
    ASSERT_EQ(::rename(hostPath("/dev/log/main").c_str(), hostPath("/dev/log/main.1").c_str()), 0);
    // This line lands in the renamed file, so the follower may not drop the old file as soon as a
    // new main exists.
    FILE* late = fopen(hostPath("/dev/log/main.1").c_str(), "a");
    fputs("12-20 10:00:02.000   100   102 I vestrad: late writer\n", late);
    fclose(late);
    writeFile("/dev/log/main", "12-20 10:00:02.001   100   101 I vestrad: new file\n");
    // These two waits accept the lines in either order. Only their arrival is checked.
    ASSERT_TRUE(follower.waitForOutput("new file", 5000)) << follower.output();
    ASSERT_TRUE(follower.waitForOutput("late writer", 5000)) << follower.output();
    FILE* more = fopen(hostPath("/dev/log/main").c_str(), "a");
    fputs("12-20 10:00:03.000   100   101 I vestrad: appended\n", more);
    fclose(more);
    ASSERT_TRUE(follower.waitForOutput("appended", 5000)) << follower.output();
    std::string out = follower.output();
    EXPECT_EQ(out.find(": old"), std::string::npos) << out;
    // Each text must occur exactly once. The second search starts one past the first hit, so it
    // finds a line that was printed again because its file now has another name.
    for (const char* text : {"last before", "late writer", "new file", "appended"}) {
        size_t first = out.find(text);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(out.find(text, first + 1), std::string::npos) << text << " twice:\n" << out;
    }
}

// The lines of the device log, without their time, process and thread.
std::vector<std::string> logTexts(const std::string& text) {
    std::vector<std::string> out;
    // Date, time, process and thread are skipped and the rest is captured, starting at the
    // priority letter. A line without this shape is kept with a mark, so a comparison fails
    // visibly instead of missing it.
    const std::regex prefix("^\\S+ \\S+ +\\d+ +\\d+ (.*)$");
    std::istringstream in(text);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        out.push_back(std::regex_match(line, m, prefix) ? m[1].str() : "(no prefix) " + line);
    return out;
}

TEST_F(Tools, LogWritesMessagesAndStandardInputLines) {
    auto r = device("log", {"-p", "e", "-t", "mytag", "hello", "world"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");  // nothing on the terminal
    EXPECT_EQ(device("log", {"plain"}).status, 0);
    // Priority s succeeds but writes nothing, which is why only two lines are expected below.
    EXPECT_EQ(device("log", {"-p", "s", "silent"}).status, 0);
    std::string all = readFile("/dev/log/main");
    EXPECT_TRUE(std::regex_search(all, std::regex("^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "
                                                  "+\\d+ +\\d+ E mytag: hello world\n")))
            << all;
    EXPECT_EQ(logTexts(all), (std::vector<std::string>{"E mytag: hello world", "I log: plain"}));

    // Standard input: one message per line, a long line in pieces of 4000.
    ::unlink(hostPath("/dev/log/main").c_str());
    // Covers an empty line, which still makes a message, a line of 5000 bytes, which splits into
    // 4000 and 1000, and a last line with no line end.
    std::string input = "first\nsecond line\n\n" + std::string(5000, 'x') + "\nlast";
    writeFile("/input.txt", input);
    // The shell is needed only to redirect standard input. The paths are passed as $0 and $1, so
    // they need no quoting inside the script.
    r = runProcess({"/bin/sh", "-c", "\"$0\" -p w -t in < \"$1\"", hostPath("/system/bin/log"),
                    hostPath("/input.txt")},
                   env_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(logTexts(readFile("/dev/log/main")),
              (std::vector<std::string>{"W in: first", "W in: second line",
                                        "W in: ", "W in: " + std::string(4000, 'x'),
                                        "W in: " + std::string(1000, 'x'), "W in: last"}));

    // "x" is no priority letter, and "ee" fails because a priority is exactly one letter. An empty
    // tag is refused too.
    for (std::vector<std::string> bad : {std::vector<std::string>{"-p"},
                                         {"-p", "x", "m"},
                                         {"-p", "ee", "m"},
                                         {"-t", "", "m"},
                                         {"-q", "m"}}) {
        auto b = device("log", bad);
        EXPECT_EQ(b.status, 2) << bad[0];
        EXPECT_NE(b.err.find("usage: log"), std::string::npos) << bad[0];
    }
    EXPECT_EQ(device("log", {"--help"}).status, 0);
}

// The tool keeps to the log's rotation: at the size in persist.logd.size the
// file becomes main.1, and what the two files hold is the newest lines,
// whole and in order.
TEST_F(Tools, LogRotatesTheRingAsTheDaemonDoes) {
    setProperty("persist.logd.size", "64K");
    std::string input;
    // Each message is 72 bytes, so 3000 of them make 216000 bytes even without prefixes. Two files
    // of 65536 bytes cannot hold that, and the oldest lines have to go. Counting from 100000 keeps
    // the numbers equally wide.
    for (int i = 0; i < 3000; ++i)
        input += "line " + std::to_string(100000 + i) + " " + std::string(60, 'p') + "\n";
    writeFile("/input.txt", input);
    auto r = runProcess({"/bin/sh", "-c", "\"$0\" -t flood < \"$1\"", hostPath("/system/bin/log"),
                         hostPath("/input.txt")},
                        env_);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string previous = readFile("/dev/log/main.1");
    // The file is renamed once it has reached the limit, so it may be over by part of a line but
    // never under. 200 bytes is more than one of these lines takes.
    EXPECT_GE(previous.size(), 64u * 1024);
    EXPECT_LT(previous.size(), 64u * 1024 + 200);
    EXPECT_LT(readFile("/dev/log/main").size(), 64u * 1024);
    std::vector<std::string> kept = logTexts(previous + readFile("/dev/log/main"));
    ASSERT_GT(kept.size(), 100u);
    // Fewer than were written, so lines really were dropped.
    ASSERT_LT(kept.size(), 3000u);
    for (size_t i = 0; i < kept.size(); ++i) {
        // Counts back from the newest line, 102999. If 1000 lines were kept, the first must be
        // 102000 and the last 102999; a gap, a repeat or a swap breaks the match.
        int expected = 100000 + 3000 - static_cast<int>(kept.size() - i);
        ASSERT_EQ(kept[i], "I flood: line " + std::to_string(expected) + " " + std::string(60, 'p'))
                << i;
    }
}

TEST_F(Tools, DmesgPrintsTheDevicesKernelRecordsAndFollowsThem) {
    writeFile("/dev/kmsg",
              "6,1,1234567,-;first record\n"
              " SUBSYSTEM=continuation\n"
              "4,2,98765432101,-;second; with a semicolon\n"
              "not a record\n");
    auto r = device("dmesg");
    ASSERT_EQ(r.status, 0) << r.err;
    // 1234567 microseconds are 1 second and 234567, with the seconds padded to five places. The
    // line starting with a space and the one without a semicolon are dropped. Only the first
    // semicolon ends the header, so the one in the second message stays.
    EXPECT_EQ(r.out,
              "[    1.234567] first record\n"
              "[98765.432101] second; with a semicolon\n");
    EXPECT_EQ(device("dmesg", {"-x"}).status, 2);
    EXPECT_EQ(device("dmesg", {"--help"}).status, 0);

    vdtest::BackgroundProcess follower({hostPath("/system/bin/dmesg"), "-w"}, env_);
    // Once the old records are out, the third can reach the output only by following.
    ASSERT_TRUE(follower.waitForOutput("second;", 5000));
    FILE* f = fopen(hostPath("/dev/kmsg").c_str(), "a");
    fputs("6,3,99000000000,-;third record\n", f);
    fclose(f);
    EXPECT_TRUE(follower.waitForOutput("[99000.000000] third record\n", 5000)) << follower.output();
}

TEST_F(Tools, DmesgWithoutADeviceKernelLogReadsTheHostsWhereItMay) {
    auto r = device("dmesg");
    // Opens the host's log with the same flags as the tool does, to learn which of the two
    // outcomes to expect on this machine.
    int fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        EXPECT_EQ(r.status, 1);
        // A refused log must give one line of error and no usage text.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        return;
    }
    ::close(fd);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    // Checks just the first record's time: optional padding, seconds, and exactly six digits of
    // microseconds.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(^\[ *\d+\.\d{6}\] )"))) << r.out;
}

}  // namespace
