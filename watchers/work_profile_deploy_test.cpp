// The deployment thread against the fake peer: fresh, stale and missing
// work-profile files, a failing copy, secure mode off, no service, and a
// child that leaves without the parent's exit handlers.
#include "watchers/work_profile_deploy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "host/files.h"
#include "tests/support/log_order.h"
#include "tests/support/watcher_fixture.h"

using namespace vdtest;

namespace {

// The same property the deployment thread polls; "true" asks for a deployment, and the thread sets
// it back to "false" afterwards.
constexpr char kRequest[] = "persist.sys.vd.zq_deploy_config";
constexpr char kWorkProfileConfig[] = "/mnt/user/10/emulated/10/Tarvik/config.json";
// Has to equal the thread's own pause, since the tests hold it at the gate by this length.
const std::chrono::seconds kPoll(60);

class DeployTest : public WatcherTest {
  protected:
    void SetUp() override {
        WatcherTest::SetUp();
        // One round per release: each 60-second pause is held at the gate.
        gatePauses(kPoll);
        // The id appears twice in kWorkProfileConfig, so changing it here means changing that path
        // as well.
        peer.setCopeModeUserID("10");
        setProperty("persist.sys.vd.zq_cope_mode_prop", "true");  // secure mode
        setProperty(kRequest, "true");
        writeFile(kInternal, "internal");
    }

    // A work-profile file last written `age` seconds ago.
    void writeWorkProfileFile(const std::string& content, int age) {
        writeFile(kWorkProfileConfig, content);
        // Set after the write, which would otherwise leave the current time on the file. An age of
        // 30 puts both access and modification time 30 seconds back.
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = time(nullptr) - age;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, hostPath(kWorkProfileConfig).c_str(), times, 0), 0);
    }

    // Runs the thread until its first pause after a deployment.
    void deployOnce() {
        run([this] { deployConfigCopeMode(service_); });
        ASSERT_TRUE(gate->waitForArrivals(1));
    }

    // The status and text of the one deployment report.
    void expectReport(int status, const std::string& text) {
        // Exactly one report is asserted before request 0 is read. The reader then takes the
        // fields in the order they were sent, status before text, and ok() confirms that both
        // could be read.
        ASSERT_EQ(peer.count(vdcode::updateDeployConfigStatus), 1u);
        vdtest::RequestReader report(peer.request(vdcode::updateDeployConfigStatus, 0));
        EXPECT_EQ(report.int32(), status);
        EXPECT_EQ(report.string16(), text);
        EXPECT_TRUE(report.ok());
    }
};

TEST_F(DeployTest, AFreshFileReplacesTheInternalOneAndIsReportedAsSuccess) {
    // An age of 30 seconds counts as fresh; the failure cases below use 121 seconds as stale.
    writeWorkProfileFile("{\"deployed\": 1}", 30);
    chmod(hostPath(kWorkProfileConfig).c_str(), 0640);
    deployOnce();

    expectReport(0, "SUCCESS");
    EXPECT_EQ(readFile(kInternal), "{\"deployed\": 1}");
    struct stat st;
    ASSERT_EQ(stat(hostPath(kInternal).c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare with 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the copy takes the source's permissions";
    EXPECT_EQ(property(kRequest), "false");
    // Exit status 1 is the normal end here: runChild leaves with _exit(1) after a success too, and
    // the real outcome travels through the pipe.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"D vestrad: deployConfigCopeMode:: started",
                        "I vestrad: deployConfigCopeMode::File is updated. Loading config file...",
                        "D vestrad: generateBackup::result == SUCCESS",
                        "I vestrad: deployConfigCopeMode::exited with status: status == 1"}));

    // The finish line is logged only once the loop has seen the stop flag, so the thread is
    // stopped before the log is searched.
    stopThreads();
    EXPECT_TRUE(logHas("D vestrad: deployConfigCopeMode::finish"));
}

TEST_F(DeployTest, EveryFailureIsReportedWithItsTextAndConsumesTheRequest) {
    struct Case {
        const char* what;
        int age;  // < 0: no work-profile file
        bool targetIsFolder;
        const char* text;
    } cases[] = {
            {"stale", 121, false, "FAILURE:Error: No Updated Config file found"},
            {"missing", -1, false, "FAILURE:Error: No Config file found"},
            {"copy fails", 0, true, "FAILURE:Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's thread has to be gone before the request is set again, or it could
        // take the new request itself and deploy from half-prepared files.
        stopThreads();
        gatePauses(kPoll);
        // expectReport wants exactly one report, and those of earlier cases would be counted with
        // it.
        peer.clearRequests();
        // Each deployment consumes the request. Left at "false", the thread would go straight to
        // its idle pause and nothing would be reported.
        setProperty(kRequest, "true");
        vdtest::removeTree(hostPath("/mnt/user"));
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        // A folder in the target's place makes opening the destination fail with "Is a directory",
        // whose text must reach the report.
        if (c.targetIsFolder)
            makeDirs(kInternal);
        else
            writeFile(kInternal, "internal");
        if (c.age >= 0)
            writeWorkProfileFile("{\"deployed\": 1}", c.age);

        deployOnce();
        expectReport(-1, c.text);
        EXPECT_EQ(property(kRequest), "false");
        // In the folder case there is no file to read back.
        if (!c.targetIsFolder) {
            EXPECT_EQ(readFile(kInternal), "internal");
        }
    }
    EXPECT_TRUE(logHas("E vestrad: deployConfigCopeMode::Failed to deploy config file"));
    EXPECT_TRUE(
            logHas("E vestrad: Error: Could not open destination file: "
                   "/sdcard/Tarvik/config.json, error = Is a directory"));
}

// A source that is no regular file, or that fails while it is read, leaves
// the internal file as it was; nothing waits on a FIFO.
TEST_F(DeployTest, ASourceThatCannotBeCopiedLeavesTheConfigurationAsItWas) {
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* text;
    } cases[] = {
            {"a folder", [&] { makeDirs(kWorkProfileConfig); },
             "FAILURE:Error: No Config file found"},
            {"a FIFO",
             [&] {
                 makeDirs("/mnt/user/10/emulated/10/Tarvik");
                 // Opening a FIFO to read blocks while it has no writer. A child stuck there would
                 // keep the pipe open, the parent would wait in readOutcome, and the first pause
                 // would not be reached.
                 ASSERT_EQ(::mkfifo(hostPath(kWorkProfileConfig).c_str(), 0666), 0);
             },
             "FAILURE:Not a regular file"},
            {"a link to a fresh document",
             [&] {
                 // The link's target is fresh and readable, so neither its age nor a missing file
                 // can explain the refusal; the text expected below names the link.
                 writeFile("/data/fresh.json", "{\"planted\": 1}");
                 makeDirs("/mnt/user/10/emulated/10/Tarvik");
                 ASSERT_EQ(::symlink(hostPath("/data/fresh.json").c_str(),
                                     hostPath(kWorkProfileConfig).c_str()),
                           0);
             },
             "FAILURE:Refusing to follow a symbolic link"},
            {"unreadable",
             [&] {
                 writeWorkProfileFile("{\"deployed\": 1}", 0);
                 // A file that is there but cannot be opened is reported with the same text as a
                 // missing one.
                 host::testing::failCall(host::FileOp::Open, kWorkProfileConfig, EACCES);
             },
             "FAILURE:Error: No Config file found"},
            {"failing while read",
             [&] {
                 writeWorkProfileFile("{\"deployed\": 1}", 0);
                 // Here the open succeeds and the failure comes during the copy, so the text
                 // carries the system's wording for EIO.
                 host::testing::failCall(host::FileOp::Read, kWorkProfileConfig, EIO);
             },
             "FAILURE:Error: Could not copy file content, with error :Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopThreads();
        gatePauses(kPoll);
        peer.clearRequests();
        // Faults are cleared before plant, which sets new ones; otherwise the open failure of one
        // case would still be in force when the next means to fail at reading.
        host::testing::clearFaults();
        setProperty(kRequest, "true");
        vdtest::removeTree(hostPath("/mnt/user"));
        writeFile(kInternal, "internal");
        // Planted last, after the old tree is removed and the internal file is restored.
        c.plant();

        deployOnce();
        expectReport(-1, c.text);
        EXPECT_EQ(readFile(kInternal), "internal");
        EXPECT_EQ(property(kRequest), "false");
    }
}

// Without a work-profile folder there is no source, whatever the working
// folder (the device's root) holds.
TEST_F(DeployTest, WithoutAWorkProfileNothingIsTakenFromTheRoot) {
    // If an empty folder path were joined with the file name, this file could be picked up, and
    // its content would then show in the internal file.
    writeFile("/config.json", "{\"planted\": 1}");
    // The first id is refused as empty and the second because it is not a plain number; both give
    // an empty work-profile path.
    for (const char* id : {"", "../../x"}) {
        SCOPED_TRACE(id);
        stopThreads();
        gatePauses(kPoll);
        peer.clearRequests();
        peer.setCopeModeUserID(id);
        setProperty(kRequest, "true");
        deployOnce();
        expectReport(-1, "FAILURE:Error: No Config file found");
        EXPECT_EQ(readFile(kInternal), "internal");
    }
}

TEST_F(DeployTest, OutsideSecureModeNothingIsDeployedAndTheRequestIsPaced) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "false");
    writeWorkProfileFile("{\"deployed\": 1}", 0);
    run([this] { deployConfigCopeMode(service_); });
    for (size_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(gate->waitForArrivals(round));
        if (round < 3)
            gate->release();
    }
    EXPECT_EQ(peer.count(vdcode::updateDeployConfigStatus), 0u);
    EXPECT_EQ(readFile(kInternal), "internal");
    EXPECT_EQ(property(kRequest), "true");
    // One look per minute, not a busy loop.
    EXPECT_EQ(logCount("deployConfigCopeMode:: started"), static_cast<int>(gate->arrivals()));
    for (std::chrono::nanoseconds pause : gate->pauses())
        EXPECT_EQ(pause, kPoll);
}

TEST_F(DeployTest, AnIdlePropertyIsLookedAtOnceAMinute) {
    setProperty(kRequest, "false");
    run([this] { deployConfigCopeMode(service_); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    gate->release();
    ASSERT_TRUE(gate->waitForArrivals(2));
    EXPECT_FALSE(logHas("deployConfigCopeMode:: started"));
    EXPECT_EQ(peer.count(vdcode::getCopeModeUserID), 0u);
}

TEST_F(DeployTest, WithoutTheServiceTheRequestIsConsumedUnreported) {
    // With no service the path is empty, yet the child still runs and sends its failure through
    // the pipe. reportOutcome then returns early, and the property is reset all the same, so the
    // request is not tried again every minute.
    peer.stop();
    deployOnce();
    EXPECT_TRUE(
            logHas("E vestrad: getCopeModeWorkProfilePath()::Failed to obtain a handle on "
                   "vd_service"));
    EXPECT_TRUE(logHas("D vestrad: generateBackup::result == FAILURE:Error: No Config file found"));
    EXPECT_TRUE(logHas("E vestrad: deployConfigApppops::Failed to obtain a handle on vd_service"));
    EXPECT_EQ(property(kRequest), "false");
    EXPECT_EQ(readFile(kInternal), "internal");
}

// Set in the test process; a forked child that ran the exit handlers would
// leave this file behind.
std::string gExitMarker;
// Exit handlers are inherited across fork and also run when the test process itself ends, so the
// process id is what tells the child from the parent.
pid_t gParent = 0;
void markExitOfAChild() {
    if (getpid() != gParent && !gExitMarker.empty()) {
        int fd = ::open(gExitMarker.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

TEST_F(DeployTest, TheChildLeavesWithoutRunningTheParentsExitHandlers) {
    // Both globals are set before the thread forks, because the child sees memory as it was at
    // that moment.
    gParent = getpid();
    gExitMarker = hostPath("/data/child-ran-exit-handlers");
    atexit(markExitOfAChild);
    writeWorkProfileFile("{\"deployed\": 1}", 0);
    deployOnce();
    expectReport(0, "SUCCESS");
    // This line shows that the child exited by itself and was not killed by a signal, so the
    // missing marker comes from the way it left. It was reaped before the pause, so a marker would
    // already be there.
    EXPECT_TRUE(logHas("deployConfigCopeMode::exited with status: status == 1"));
    EXPECT_FALSE(exists("/data/child-ran-exit-handlers"));
}

}  // namespace
