/*
 * Runs the host layer against real files under root_: path mapping, fault injection, program
 * launching and start-up validation. Tests lay out files with the fixture's device-path helpers,
 * act through host:: calls, then check errno or what is on disk. Program launch and start-up run
 * in a forked child, because execv replaces the process and initPlatformOrExit may end it; the
 * parent judges them by exit status and by what they wrote.
 */
#include "host/device_root.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "host/files.h"
#include "tests/support/device_root_fixture.h"

namespace {

class DeviceRootMapping : public vdtest::DeviceRootTest {};

TEST_F(DeviceRootMapping, AbsolutePathsGetTheRootInFront) {
    std::string mapped;
    ASSERT_TRUE(host::mapPath("/sdcard/Tarvik/config.json", mapped));
    EXPECT_EQ(mapped, root_ + "/sdcard/Tarvik/config.json");
    // The same string is reused, so this also shows that a relative path replaces the old
    // contents.
    ASSERT_TRUE(host::mapPath("config.json", mapped));
    EXPECT_EQ(mapped, "config.json");
}

TEST_F(DeviceRootMapping, PathsThatLeaveTheRootAreRefused) {
    // What counts is the depth after each component, not where the path ends up. "/sdcard/./../.."
    // goes 1, 1, 0, then below the root, so it is refused; "/sdcard/a/b/../../c" goes 3, 1, 2 and
    // passes. Only an exact ".." climbs: "..hidden" and "..." are ordinary names.
    struct Case {
        const char* path;
        bool refused;
    } cases[] = {
            {"/..", true},
            {"/../etc/passwd", true},
            {"/sdcard/../../etc", true},
            {"/sdcard/./../..", true},
            {"..", true},
            {"../x", true},
            {"/sdcard/../system/bin", false},
            {"/sdcard/a/b/../../c", false},
            {"/sdcard/..hidden", false},
            {"/sdcard/.../x", false},
    };
    for (const Case& c : cases) {
        std::string mapped;
        // Cleared for each case, so an EACCES left by an earlier refusal cannot satisfy the check
        // below.
        errno = 0;
        bool ok = host::mapPath(c.path, mapped);
        EXPECT_EQ(!ok, c.refused) << c.path;
        if (c.refused) {
            EXPECT_EQ(errno, EACCES) << c.path;
        }
    }
}

TEST_F(DeviceRootMapping, EveryCallIsMappedAndEscapesFailWithEacces) {
    writeFile("/sdcard/a.txt", "abc");
    struct stat st;
    EXPECT_EQ(host::stat("/sdcard/a.txt", &st), 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(host::access("/sdcard/a.txt", F_OK), 0);
    EXPECT_EQ(host::mkdir("/sdcard/d", 0777), 0);
    EXPECT_TRUE(exists("/sdcard/d"));
    // The steps build on each other: the folder made above receives the file, and rmdir at the end
    // works only because the file was removed first.
    EXPECT_EQ(host::rename("/sdcard/a.txt", "/sdcard/d/b.txt"), 0);
    EXPECT_TRUE(exists("/sdcard/d/b.txt"));
    EXPECT_EQ(host::chmod("/sdcard/d/b.txt", 0600), 0);
    FILE* f = host::fopen("/sdcard/d/b.txt", "rb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    DIR* d = host::opendir("/sdcard/d");
    ASSERT_NE(d, nullptr);
    closedir(d);
    EXPECT_EQ(host::remove("/sdcard/d/b.txt"), 0);
    EXPECT_EQ(host::rmdir("/sdcard/d"), 0);
    EXPECT_FALSE(exists("/sdcard/d"));

    // Paths climbing out of the root are refused before any system call.
    errno = 0;
    EXPECT_EQ(host::open("/../etc/hostname", O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(host::stat("/sdcard/../../etc", &st), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_EQ(host::remove("/sdcard/../../x"), -1);
    EXPECT_EQ(errno, EACCES);
    // Only the destination climbs out here; rename maps both paths before it touches the disk.
    EXPECT_EQ(host::rename("/sdcard/x", "/../x"), -1);
    EXPECT_EQ(host::opendir("/.."), nullptr);
}

TEST_F(DeviceRootMapping, FaultInjectionFailsTheChosenCallsOnly) {
    writeFile("/sdcard/a.txt", "abc");
    // With a count of one, the first remove uses up the fault and the second reaches the disk. The
    // fault fires before the system call, so the file must still exist in between.
    host::testing::failCall(host::FileOp::Remove, "/sdcard/a.txt", EROFS, 1);
    errno = 0;
    EXPECT_EQ(host::remove("/sdcard/a.txt"), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_TRUE(exists("/sdcard/a.txt"));
    struct stat st;
    EXPECT_EQ(host::stat("/sdcard/a.txt", &st), 0);  // other calls unaffected
    EXPECT_EQ(host::remove("/sdcard/a.txt"), 0);     // the count was one
}

TEST_F(DeviceRootMapping, ExecvRunsTheDeviceProgram) {
    writeFile("/system/bin/hello",
              "#!/bin/sh\necho \"hello $1\" > \"$VESTRAD_DEVICE_ROOT/out.txt\"\n");
    ASSERT_EQ(::chmod(hostPath("/system/bin/hello").c_str(), 0755), 0);
    // The script runs outside the mapping layer and needs the real root to place its output. It is
    // set before the fork so that the child inherits it through execv.
    setenv("VESTRAD_DEVICE_ROOT", root_.c_str(), 1);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        char* argv[] = {const_cast<char*>("/system/bin/hello"), const_cast<char*>("device"),
                        nullptr};
        host::execv("/system/bin/hello", argv);
        // Reached only when execv fails; 99 then breaks the status check in the parent. _exit
        // keeps the child from running the test program's exit handlers or flushing its copied
        // buffers.
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile("/out.txt"), "hello device\n");
}

TEST_F(DeviceRootMapping, PopenFindsDeviceToolsFirstOnPath) {
    writeFile("/system/bin/settings", "#!/bin/sh\necho 7\n");
    ASSERT_EQ(::chmod(hostPath("/system/bin/settings").c_str(), 0755), 0);
    // The command has no slash, so the shell looks it up on PATH and must meet the script above
    // before any host tool of that name.
    FILE* p = host::popen("settings get global boot_count", "r");
    ASSERT_NE(p, nullptr);
    char line[32] = {0};
    ASSERT_NE(fgets(line, sizeof(line), p), nullptr);
    EXPECT_STREQ(line, "7\n");
    EXPECT_EQ(host::pclose(p), 0);
    // The working directory is the device root.
    p = host::popen("pwd -P", "r");
    ASSERT_NE(p, nullptr);
    char cwd[4096] = {0};
    ASSERT_NE(fgets(cwd, sizeof(cwd), p), nullptr);
    host::pclose(p);
    // "pwd -P" prints a path with links resolved, so the root is resolved too before comparing.
    char real[4096];
    ASSERT_NE(realpath(root_.c_str(), real), nullptr);
    EXPECT_EQ(std::string(cwd), std::string(real) + "\n");
}

// initPlatformOrExit in a child process: exit status and the one error line.
struct EnvCase {
    const char* name;
    // "@root" stands for the test's root and "@file" for a plain file inside it; runInit replaces
    // both.
    const char* root;       // null: unset
    const char* timeScale;  // null: unset
    int status;
};

// Forks a child with the environment of `c` and its standard error on a pipe, appends what it
// prints to `err`, and returns its exit status. The result is -1 when the pipe cannot be made or
// the child did not exit normally.
int runInit(const EnvCase& c, const std::string& realRoot, std::string& err) {
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], STDERR_FILENO);
        close(pipefd[0]);
        std::string root = c.root ? c.root : "";
        if (root == "@root")
            root = realRoot;
        if (root == "@file")
            root = realRoot + "/file";
        // Null and "" are different cases: one removes the variable, the other sets it to an empty
        // value.
        if (c.root)
            setenv("VESTRAD_DEVICE_ROOT", root.c_str(), 1);
        else
            unsetenv("VESTRAD_DEVICE_ROOT");
        if (c.timeScale)
            setenv("VESTRAD_TIME_SCALE", c.timeScale, 1);
        else
            unsetenv("VESTRAD_TIME_SCALE");
        // Returns only when the environment is accepted, so status 0 below means success.
        host::initPlatformOrExit("vestrad");
        _exit(0);
    }
    // The parent's copy of the write end must go, or the read loop would never see end of file.
    close(pipefd[1]);
    char buf[512];
    ssize_t n;
    // Drained before waitpid: a child blocked on a full pipe could not exit.
    while ((n = read(pipefd[0], buf, sizeof(buf))) > 0)
        err.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DeviceRootMapping, BadEnvironmentExitsWithStatusTwoAndOneLine) {
    writeFile("/file", "not a folder");
    // Scales 0 and 2 are refused while 0.01 and 1 pass, so zero is outside the range and 1 is
    // inside. An unset scale is fine, an empty one is not.
    const EnvCase cases[] = {
            {"unset", nullptr, nullptr, 2},  {"empty", "", nullptr, 2},
            {"relative", "dev", nullptr, 2}, {"missing", "/nonexistent/vestrad", nullptr, 2},
            {"a file", "@file", nullptr, 2}, {"scale 0", "@root", "0", 2},
            {"scale -1", "@root", "-1", 2},  {"scale text", "@root", "fast", 2},
            {"scale 2", "@root", "2", 2},    {"scale empty", "@root", "", 2},
            {"good", "@root", nullptr, 0},   {"good scale", "@root", "0.01", 0},
            {"scale 1", "@root", "1", 0},
    };
    for (const EnvCase& c : cases) {
        std::string err;
        EXPECT_EQ(runInit(c, root_, err), c.status) << c.name;
        if (c.status == 2) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
            // rfind with position 0 can match only at the start, so this is a prefix check.
            EXPECT_EQ(err.rfind("vestrad: VESTRAD_", 0), 0u) << c.name << ": " << err;
        } else {
            EXPECT_EQ(err, "") << c.name;
        }
    }
}

}  // namespace
