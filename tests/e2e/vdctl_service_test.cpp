// vd_service as a process: one per device root, killed and restarted with
// its queue and history kept and found again by the daemon; and vdctl
// without any service, and its usage.
#include <gtest/gtest.h>
#include <jansson.h>
#include <unistd.h>

#include <string>

#include "tests/support/control_e2e_fixture.h"
#include "tests/support/foreign_listener.h"

namespace {

using vdtest::ProcessResult;

// Runs the real programs against the fixture's device root and compares their exit statuses and
// messages. vdctl hands commands to the service and the daemon carries them out, so the answer
// depends on which of these processes are alive. The expected statuses tell failures apart: 1 for
// a command that timed out or a second service, 2 for wrong usage, 3 when vdctl has no service it
// may talk to. The device root is the state that successive processes share.
class VdctlServiceTest : public vdtest::ControlE2eTest {};

TEST_F(VdctlServiceTest, ASecondServiceOnTheSameRootNamesTheFirst) {
    startService();
    ProcessResult second =
            vdtest::runProcess({vdtest::toolPath("vd_service")}, {"VESTRAD_DEVICE_ROOT=" + root_});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "vd_service: another vd_service (pid " + std::to_string(service_->pid()) +
                                  ") is already serving this device root\n");
    EXPECT_TRUE(service_->running());
}

TEST_F(VdctlServiceTest, AKilledServiceComesBackWithItsQueueAndHistory) {
    startBoth();
    ASSERT_EQ(vdctl({"start"}).status, 0);
    service_->kill(9);
    EXPECT_EQ(vdctl({"status"}).status, 3);

    // With the daemon gone too, a command waits in the queue of the new service.
    daemon_->kill(9);
    startService();
    ProcessResult queued = vdctl({"stop", "--timeout", "0.5"});
    EXPECT_EQ(queued.status, 1);
    // The new service asks the daemon for its identity first.
    EXPECT_NE(queued.err.find("timed out after 0.5 s: \"stop:\" is still queued (1 ahead of it; "
                              "the daemon is not polling) and will run when the daemon polls"),
              std::string::npos)
            << queued.err;
    service_->kill(9);
    startService();
    EXPECT_NE(statusJson().find("\"command\": \"stop:\""), std::string::npos);

    // The daemon finds the service again and carries the queue out in order.
    startDaemon();
    json_t* status = json_loads(statusJson().c_str(), 0, nullptr);
    EXPECT_EQ(json_integer_value(json_object_get(status, "state")), 0);
    EXPECT_EQ(json_array_size(json_object_get(status, "queue")), 0u);
    json_decref(status);
    ProcessResult history = vdctl({"history"});
    ASSERT_EQ(history.status, 0);
    size_t start = history.out.find("vdctl      start            done");
    size_t stop = history.out.find("vdctl      stop             done");
    EXPECT_NE(start, std::string::npos) << history.out;
    EXPECT_NE(stop, std::string::npos) << history.out;
    EXPECT_LT(start, stop);
}

TEST_F(VdctlServiceTest, WithoutAServiceVdctlSaysSoAndExitsThree) {
    vdtest::DaemonOptions options;
    options.root = root_;
    vdtest::DaemonProcess daemon(options);
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitForLog("Failed to obtain a handle"));
    ProcessResult status = vdctl({"status"});
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.err, "vdctl: no vd_service on this device root (" + root_ +
                                  "); start it with: scripts/run-simulated-device (the daemon "
                                  "and vd_service), or vd_service alone\n");
    EXPECT_TRUE(status.out.empty());
    // The log is a file: it needs no service.
    ProcessResult log = vdctl({"log", "vestrad:V", "*:S"});
    EXPECT_EQ(log.status, 0) << log.err;
    EXPECT_NE(log.out.find("Failed to obtain a handle"), std::string::npos) << log.out;
    EXPECT_TRUE(daemon.running());
}

TEST_F(VdctlServiceTest, UsageErrorsExitTwoAndHelpZero) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* text;
    } cases[] = {
            {{"--help"}, 0, "usage: vdctl COMMAND"},
            {{"set", "--help"}, 0, "usage: vdctl set MODULE SETTING VALUE"},
            {{}, 2, "usage: vdctl COMMAND"},
            {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
            {{"status", "--bogus"}, 2, "unknown option --bogus"},
            {{"start", "--timeout", "soon"}, 2, "--timeout takes a number of seconds"},
            {{"set", "LogcatModule"}, 2, "set needs MODULE SETTING VALUE"},
    };
    for (const Case& c : cases) {
        ProcessResult r = vdctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos) << r.out << r.err;
    }
    for (auto argv : {std::vector<std::string>{vdtest::toolPath("vdctl"), "status"},
                      std::vector<std::string>{vdtest::toolPath("vd_service")}}) {
        ProcessResult noRoot = vdtest::runProcess(argv, {"VESTRAD_DEVICE_ROOT=relative"});
        EXPECT_EQ(noRoot.status, 2) << argv[0];
        EXPECT_NE(noRoot.err.find("VESTRAD_DEVICE_ROOT"), std::string::npos) << noRoot.err;
    }
    // Help needs no device.
    ProcessResult help = vdtest::runProcess({vdtest::toolPath("vdctl"), "help", "log"},
                                            {"VESTRAD_DEVICE_ROOT=relative"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.find("usage: vdctl log "), 0u) << help.out;
    // vd_service's own arguments: what it prints, where, and its exit status.
    struct ServiceCase {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<ServiceCase> serviceCases = {
            {{"--help"}, 0, "usage: vd_service [--http [PORT]] [--history N] [--version]", ""},
            {{"--version"}, 0, "vd_service 13.0.", ""},
            {{"--bogus"},
             2,
             "",
             "vd_service: unknown argument \"--bogus\"\nusage: vd_service [--http [PORT]] "
             "[--history N] [--version] [--help]\n"},
            {{"--history", "5"}, 2, "", "--history takes a number of entries from 10 to 1000000"},
            {{"--http", "70000"}, 2, "", "--http takes a port from 0 to 65535"},
    };
    for (const ServiceCase& c : serviceCases) {
        std::vector<std::string> argv = {vdtest::toolPath("vd_service")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ProcessResult r = vdtest::runProcess(argv);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        if (c.out.empty())
            EXPECT_EQ(r.out, "") << c.args[0];
        else
            EXPECT_EQ(r.out.find(c.out), 0u) << r.out;
        if (c.err.empty())
            EXPECT_EQ(r.err, "") << c.args[0];
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST_F(VdctlServiceTest, AControlSocketOfAnotherUserIsRefused) {
    ASSERT_EQ(::geteuid(), 0u) << "this test needs root to start a listener of another user";
    // The folder must exist before the listener can bind its socket there.
    makeDirs("/data/vd_service");
    vdtest::ForeignListener listener(hostPath("/data/vd_service/control.sock"));
    ASSERT_TRUE(listener.listening());
    ProcessResult status = vdctl({"status"});
    EXPECT_EQ(status.status, 3);
    EXPECT_EQ(status.err,
              "vdctl: the vd_service of this device root runs as another user; "
              "refused\n");
    EXPECT_TRUE(listener.finish());
}

}  // namespace
