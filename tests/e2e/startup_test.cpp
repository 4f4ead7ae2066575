// The daemon as a process: boot wait, plug-in loading and ordering, the
// steady state, and the exit on an unreadable plug-in folder.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/daemon_process.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"
#include "tests/support/other_user.h"

namespace {

class StartupE2eTest : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        vdtest::installSettingsTool(root_, "5");
    }

    vdtest::DaemonOptions options() {
        vdtest::DaemonOptions options;
        options.root = root_;
        return options;
    }

    // Start-up is over once the bug-report request has been reset.
    bool startedUp() { return property("persist.sys.vd.zq_bugreport") == "false"; }

    // Positions of whole-message matches in the log, in order; npos when missing.
    static size_t at(const std::string& log, const std::string& line, size_t from = 0) {
        return log.find(line + "\n", from);
    }
};

TEST_F(StartupE2eTest, LoadsOrdersAndInitialisesRealPlugins) {
    for (const char* file : {"lib_vd_recovery.so", "lib_vd_logcat.so", "lib_vd_lts.so",
                             "lib_vd_btsnoop.so", "lib_vd_badversion.so", "lib_vd_notloaded.so",
                             "lib_vd_nogetmodule.so", "lib_vd_nullmodule.so"}) {
        vdtest::installPlugin(root_, file);
    }
    setProperty("persist.sys.vd.debug_log", "true");
    vdtest::DaemonProcess daemon(options());
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitFor([&] { return startedUp(); })) << daemon.log();
    EXPECT_TRUE(daemon.running());

    // Every accepted plug-in got init once, in name order; the others none.
    EXPECT_EQ(vdtest::modulesCalled(root_, "init"),
              (std::vector<std::string>{"BTSnoopLogModule", "LTSModule", "LogcatModule",
                                        "RecoveryModule"}));
    std::vector<std::string> shouldLoad = vdtest::modulesCalled(root_, "shouldLoad");
    EXPECT_NE(std::find(shouldLoad.begin(), shouldLoad.end(), "NotLoadedModule"), shouldLoad.end());

    std::string log = daemon.log();
    // The lines carry the daemon's process id (the main thread's id too); the
    // init lines follow the boot wait in table order.
    char pid[16];
    snprintf(pid, sizeof(pid), " %5d ", static_cast<int>(daemon.pid()));
    std::vector<std::string> expected = {
            std::string(pid) + std::string(pid).substr(1) + "D vestrad: vd begin\n",
            "I vestrad: vestrad::Boot count::result == 5\n"};
    for (const char* name : {"Tarvik Settings", "BTSnoopLogModule", "LTSModule", "LogcatModule",
                             "RecoveryModule", "OneTouchModule"}) {
        expected.push_back(std::string("D vestrad: vd so loaded init them: ") + name + "\n");
    }
    EXPECT_TRUE(vdtest::appearInOrder(log, expected));
    EXPECT_NE(at(log,
                 "E vestrad: Module: BadVersionModule is using a different base version and "
                 "cannot be loaded. Needed base version 13.0.X.X, actual version 12.13.0.1"),
              std::string::npos);
    EXPECT_NE(at(log,
                 "I vestrad: Module: NotLoadedModule is present but not loaded based off of "
                 "the module determination"),
              std::string::npos);
    EXPECT_NE(at(log, "E vestrad: got an error lib_vd_nullmodule.so: getModule returned no module"),
              std::string::npos);
    EXPECT_NE(log.find("E vestrad: got an error "), std::string::npos);
    EXPECT_NE(at(log, "I vestrad: Enterprise parition::isZqRunning == -1"), std::string::npos);

    // It stays up until it is killed.
    int status = daemon.kill(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(StartupE2eTest, DebugLinesNeedTheDebugProperty) {
    vdtest::installPlugin(root_, "lib_vd_logcat.so");
    setProperty("persist.sys.vd.debug_log", "1");
    vdtest::DaemonProcess daemon(options());
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitFor([&] { return startedUp(); })) << daemon.log();
    std::string log = daemon.log();
    EXPECT_NE(at(log, "I vestrad: vestrad::Boot count::result == 5"), std::string::npos);
    EXPECT_EQ(log.find(" D vestrad: "), std::string::npos);
    EXPECT_EQ(vdtest::modulesCalled(root_, "init"), std::vector<std::string>{"LogcatModule"});
}

TEST_F(StartupE2eTest, TheBootWaitRunsOnTheScaledClock) {
    // 40 failed attempts of 5 s each: 200 s, or 0.2 s at this scale.
    vdtest::removeTree(hostPath("/sdcard"));
    writeFile("/sdcard", "storage not mounted");
    vdtest::DaemonOptions scaled = options();
    scaled.timeScale = "0.001";
    vdtest::DaemonProcess daemon(scaled);
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitFor([&] { return startedUp(); })) << daemon.log();
    std::string log = daemon.log();
    size_t exhausted = at(log,
                          "I vestrad: vestrad::Exhausted all attempts. Unable to create "
                          "directory: ");
    EXPECT_NE(exhausted, std::string::npos);
    EXPECT_EQ(log.find("vestrad::Boot count::result"), std::string::npos);
}

TEST_F(StartupE2eTest, AnUnreadablePluginFolderEndsTheProcessWithStatusOne) {
    vdtest::installPlugin(root_, "lib_vd_logcat.so");
    makeDirs("/sdcard/Tarvik");
    // As root every folder is readable, so the daemon runs as another user,
    // from a copy in the device root: the build tree may be private.
    uid_t user = vdtest::otherUser();
    vdtest::DaemonOptions other = options();
    other.uid = user;
    other.program = vdtest::copyIntoRoot(root_, vdtest::daemonPath());
    ASSERT_FALSE(other.program.empty());
    for (const char* folder : {"", "/dev", "/dev/log", "/dev/__properties__", "/sdcard",
                               "/sdcard/Tarvik", "/system", "/system/bin", "/mnt"}) {
        ::chmod(hostPath(folder).c_str(), 0777);
    }
    ::chmod(hostPath("/system/lib64").c_str(), 0);
    // A service the other user could reach.
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    ::chmod(hostPath("/dev/binder").c_str(), 0777);
    ::chmod(hostPath(vdtest::FakePeer::servicePath()).c_str(), 0777);
    std::string unreachable = vdtest::unreachableBy(user, other.program);
    if (!unreachable.empty())
        GTEST_SKIP() << unreachable;
    vdtest::DaemonProcess daemon(other);
    ASSERT_TRUE(daemon.start());
    int status = 0;
    ASSERT_TRUE(daemon.waitForExit(status)) << daemon.log();
    ::chmod(hostPath("/system/lib64").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    std::string log = daemon.log();
    EXPECT_NE(at(log, "I vestrad: vestrad::Boot count::result == 5"), std::string::npos);
    EXPECT_NE(at(log, "E vestrad: Error trying to open /system/lib64/"), std::string::npos);
    // Nothing after the table: no module call, no thread, no service contact.
    EXPECT_TRUE(vdtest::fixtureCalls(root_).empty());
    EXPECT_EQ(property("persist.sys.vd.zq_bugreport", "unset"), "unset");
    EXPECT_EQ(log.find("Failed to obtain a handle on vd_service"), std::string::npos);
    // Only root resolution asked, for the secure-mode decision.
    for (const vdtest::PeerRequest& request : peer.requests())
        EXPECT_EQ(request.code, vdcode::isOrgOwnedDevice);
}

TEST_F(StartupE2eTest, OneDaemonPerDeviceRoot) {
    // The boot-count tool records the descriptors it inherited.
    writeFile("/system/bin/settings",
              "#!/bin/sh\nls -l /proc/$$/fd > ./data/tool_fds.txt\necho 5\n");
    ASSERT_EQ(::chmod(hostPath("/system/bin/settings").c_str(), 0755), 0);
    vdtest::DaemonProcess first(options());
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitFor([&] { return startedUp(); })) << first.log();
    std::string toolFds = readFile("/data/tool_fds.txt");
    EXPECT_NE(toolFds.find("/dev/null"), std::string::npos) << toolFds;
    EXPECT_EQ(toolFds.find("vestrad.lock"), std::string::npos) << toolFds;

    vdtest::DaemonOptions again = options();
    again.stderrPath = hostPath("/second.err");
    vdtest::DaemonProcess second(again);
    ASSERT_TRUE(second.start());
    int status = 0;
    ASSERT_TRUE(second.waitForExit(status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(readFile("/second.err"), "vestrad: another vestrad (pid " +
                                               std::to_string(first.pid()) +
                                               ") is running on this device root\n");
    // The second one touched nothing: not a line in the device log.
    char pid[16];
    snprintf(pid, sizeof(pid), " %5d ", static_cast<int>(second.pid()));
    EXPECT_EQ(first.log().find(pid), std::string::npos);
    EXPECT_TRUE(first.running());

    // A killed daemon leaves nothing behind that stops the next one.
    first.kill(SIGKILL);
    setProperty("persist.sys.vd.zq_bugreport", "pending");
    vdtest::DaemonProcess third(options());
    ASSERT_TRUE(third.start());
    EXPECT_TRUE(third.waitFor([&] { return startedUp(); })) << third.log();
    EXPECT_TRUE(third.running());
}

TEST_F(StartupE2eTest, TheDaemonExportsNothingToPlugins) {
    std::string command = "nm -D --defined-only '" + vdtest::daemonPath() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        symbols += buffer;
    ASSERT_EQ(pclose(pipe), 0) << symbols;
    // Module's operations (mangled "6Module") and the module table stay private.
    EXPECT_EQ(symbols.find("6Module"), std::string::npos) << symbols;
    EXPECT_EQ(symbols.find("moduleTable"), std::string::npos) << symbols;
}

}  // namespace
