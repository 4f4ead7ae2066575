#include "archive/bugreport.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/stop_flag.h"
#include "host/clock.h"
#include "host/files.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/outside_folder.h"
#include "tests/support/status_reports.h"

namespace {

const std::string kShellFolder = "/data/user_de/0/com.android.shell/files/bugreports/";
const std::string kReport = kShellFolder + "bugreport-dev-2024-01-01-10-00-00.zip";
// The name is built from kReport's last component: "bugreport-dev-2024-01-01-10-00-00.zip" loses
// "bugreport-", and the rest follows "ZqBugreport-". The folder depends on the storage path
// property that SetUp sets to "/sdcard/".
const std::string kCopy = "/sdcard/Tarvik/ZqBugreport-dev-2024-01-01-10-00-00.zip";
// Relative on purpose: it is appended to a card root that already ends in a slash.
const std::string kSecureFolder = "Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
const char kRequest[] = "persist.sys.vd.zq_bugreport";

// Waits until the tool's output so far has been read from the pipe, so the
// next output arrives in a read of its own.
const char kAwaitDrained[] =
        "perl -e '$n = pack(\"i\", 1); while (ioctl(STDOUT, 0x541B, $n) && unpack(\"i\", $n) > 0)"
        " { select(undef, undef, undef, 0.005) }'\n";

class BugreportTest : public vdtest::DeviceRootTest {
  protected:
    // The base fixture is set up first because the properties and the hook build on it. The hook
    // stores the requested pauses in `sleeps`, which lets a test compare a round's pauses exactly.
    void SetUp() override {
        DeviceRootTest::SetUp();
        setProperty("persist.sys.vd.debug_log", "true");
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        host::testing::setSleepHook([this](std::chrono::nanoseconds d) { sleeps.push_back(d); });
    }

    // Not part of SetUp, because some tests need a round that finds no service.
    void startPeer() { ASSERT_TRUE(peer.start()); }

    // A bugreportz that notes each run and then runs `body`.
    void installTool(const std::string& body) {
        // The script is run by a real shell, so files it touches itself must be given as host
        // paths, while the path it prints stays a device path. The run is noted before `body`, so
        // a body that exits early or kills the shell is still counted.
        writeFile("/system/bin/bugreportz",
                  "#!/bin/sh\necho run >> '" + hostPath("/data/tool_runs") + "'\n" + body);
        // Without the execute bit the exec would fail and look like a missing tool.
        ASSERT_EQ(chmod(hostPath("/system/bin/bugreportz").c_str(), 0755), 0);
    }
    // A tool that made kReport and prints its path as the real one does.
    void installReportingTool(const std::string& exitCode = "0") {
        // The report is written here and not by the script, so calling this again also restores a
        // report that an earlier round deleted.
        writeFile(kReport, "report bytes");
        installTool("printf 'OK:" + kReport + "\\n'\nexit " + exitCode + "\n");
    }

    // One line is appended per run, so counting line feeds gives the number of runs; a tool that
    // never ran gives 0.
    int toolRuns() {
        std::string runs = readFile("/data/tool_runs");
        int n = 0;
        for (char c : runs)
            n += c == '\n';
        return n;
    }

    std::vector<vdtest::StatusReport> statuses() {
        return vdtest::statusReports(peer, vdcode::updateZqBugreportStatus);
    }
    void expectOneStatus(int status, const std::string& result, const std::string& detail) {
        vdtest::expectOneReport(peer, vdcode::updateZqBugreportStatus, status, result, detail);
    }
    // One served request: the property is cleared and the pause taken.
    void serveOne() {
        setProperty(kRequest, "true");
        sleeps.clear();
        EXPECT_EQ(generateBugreportCycle(service_), BugreportRound::Done);
        EXPECT_EQ(property(kRequest), "false");
        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(30)});
    }

    vdtest::FakePeer peer;
    std::vector<std::chrono::nanoseconds> sleeps;
};

TEST_F(BugreportTest, WithoutAnExactRequestNothingRunsAndThePollWaits) {
    startPeer();
    installReportingTool();
    for (const char* value : {"", "TRUE", "true ", "1", "false"}) {
        if (value[0] != '\0')
            setProperty(kRequest, value);
        sleeps.clear();
        EXPECT_EQ(generateBugreportCycle(service_), BugreportRound::Done) << value;
        EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(30)});
    }
    EXPECT_EQ(toolRuns(), 0);
    EXPECT_EQ(peer.count(vdcode::updateZqBugreportStatus), 0u);
    EXPECT_TRUE(exists(kReport));
}

TEST_F(BugreportTest, CopiesTheReportUnderItsOwnNameAndDeletesTheToolsCopy) {
    startPeer();
    installReportingTool();
    serveOne();
    EXPECT_EQ(toolRuns(), 1);
    // The line feed after the path is trimmed; "bugreports/" is not the name's prefix.
    EXPECT_EQ(readFile(kCopy), "report bytes");
    EXPECT_FALSE(exists(kReport));
    expectOneStatus(0, "SUCCESS", "");
    EXPECT_TRUE(logHas("D vestrad: ZqBugreportz::zqBugreportSrcPath == " + kReport + "\n"));
    EXPECT_TRUE(logHas("I vestrad: Zq Bugreport::File copied successfully at destination\n"));
    EXPECT_TRUE(logHas("I vestrad: Zq Bugreport::File deleted successfully from src path\n"));
    EXPECT_TRUE(logHas("E vestrad: bugreportz exited with status: status == 0\n"));
}

TEST_F(BugreportTest, TheToolsEndIsOnlyLogged) {
    startPeer();
    // The first tail ends with an ordinary exit status. In the second the shell kills itself by
    // signal, so there is no exit status to log.
    struct Case {
        std::string tail;
        std::string line;
    } cases[] = {
            {"exit 3\n", "E vestrad: bugreportz exited with status: status == 3\n"},
            {"kill -9 $$\n", "E vestrad: bugreportz did not exit normally\n"},
    };
    for (const Case& c : cases) {
        // The previous round deleted the report, so it is put back. The peer is not cleared
        // between the cases, which is why two statuses are expected after the loop.
        writeFile(kReport, "report bytes");
        installTool("printf 'OK:" + kReport + "'\n" + c.tail);
        serveOne();
        EXPECT_TRUE(logHas(c.line)) << c.tail;
        EXPECT_EQ(readFile(kCopy), "report bytes");
    }
    ASSERT_EQ(statuses().size(), 2u);
    for (const vdtest::StatusReport& s : statuses())
        EXPECT_EQ(s.status, 0);
}

TEST_F(BugreportTest, OutputWithoutAnOkPathIsNotGenerated) {
    startPeer();
    writeFile(kReport, "report bytes");
    struct Case {
        const char* name;
        std::string script;
    } cases[] = {
            {"fail line", "printf 'FAIL:no space left\\n'\n"},
            {"no output", "exit 0\n"},
            // exec fails: the child ends with status 1 and prints nothing
            {"missing tool", ""},
    };
    for (const Case& c : cases) {
        peer.clearRequests();
        // The removal must succeed, so this case relies on an earlier one having installed a tool.
        if (c.script.empty())
            ASSERT_EQ(::remove(hostPath("/system/bin/bugreportz").c_str()), 0);
        else
            installTool(c.script);
        serveOne();
        expectOneStatus(-1, "FAILURE:Bugreport file not generated at source", "3");
        EXPECT_TRUE(logHas("E vestrad: Zq Bugreport::bugreport file is not present\n")) << c.name;
    }
    // Both scripts end with status 0, so this line can only come from the failed exec.
    EXPECT_TRUE(logHas("E vestrad: bugreportz exited with status: status == 1\n"));
    EXPECT_TRUE(exists(kReport));
    EXPECT_FALSE(exists(kCopy));
}

TEST_F(BugreportTest, OnlyTheLastReadIsExamined) {
    startPeer();
    writeFile(kReport, "report bytes");
    // An OK path followed by more output is lost...
    installTool("printf 'OK:" + kReport + "\\n'\n" + kAwaitDrained + "printf 'done\\n'\n");
    serveOne();
    expectOneStatus(-1, "FAILURE:Bugreport file not generated at source", "3");
    EXPECT_TRUE(exists(kReport));

    // ...and progress before the OK line does not spoil it.
    peer.clearRequests();
    // The first line names the same path under another keyword. The drain wait keeps it out of the
    // read that carries the OK line, and the report is still there because the first half deleted
    // nothing.
    installTool("printf 'BEGIN:" + kReport + "\\n'\n" + kAwaitDrained + "printf 'OK:" + kReport +
                "\\n'\n");
    serveOne();
    expectOneStatus(0, "SUCCESS", "");
    EXPECT_EQ(readFile(kCopy), "report bytes");
}

TEST_F(BugreportTest, PathsOutsideTheShellsFolderAreNeitherCopiedNorDeleted) {
    startPeer();
    makeDirs(kShellFolder);
    writeFile("/sdcard/Tarvik/config.json", "{}");
    writeFile("/data/system/bugreport-secret.zip", "secret");
    // The second and third paths start with the right folder, so a plain prefix check would accept
    // them; only the ".." components give them away. The fourth is the folder itself with no entry
    // name, and the last is relative.
    for (const std::string& path :
         {std::string("/data/system/bugreport-secret.zip"),
          kShellFolder + "../../../../../../../data/system/bugreport-secret.zip",
          kShellFolder + "bugreport-x/../../../../../../../../sdcard/Tarvik/config.json",
          kShellFolder, std::string("bugreport-secret.zip")}) {
        peer.clearRequests();
        installTool("printf 'OK:" + path + "\\n'\n");
        serveOne();
        expectOneStatus(-1, "FAILURE:Bugreport file not generated at source", "3");
    }
    EXPECT_EQ(readFile("/data/system/bugreport-secret.zip"), "secret");
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json"), "{}");
    EXPECT_FALSE(exists("/sdcard/Tarvik/ZqBugreport-secret.zip"));
    EXPECT_TRUE(exists(kShellFolder));
}

TEST_F(BugreportTest, ShellBugreportPaths) {
    // The check works on whole components: "bugreport-..zip" merely contains two dots and passes,
    // while ".." alone or between slashes does not. "bugreportsX" fails because the slash after
    // the folder name is part of the match.
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
            {kReport, true},
            {kShellFolder + "sub/bugreport-a.zip", true},
            {kShellFolder + "bugreport-..zip", true},
            {kShellFolder + "..", false},
            {kShellFolder + "../bugreport-a.zip", false},
            {kShellFolder + "a/../../x", false},
            {kShellFolder, false},
            {"/data/user_de/0/com.android.shell/files/bugreports", false},
            {"/data/user_de/0/com.android.shell/files/bugreportsX/bugreport-a.zip", false},
            {"/sdcard/bugreport-a.zip", false},
            {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isShellBugreportPath(c.path), c.accepted) << c.path;
}

TEST_F(BugreportTest, WithoutServiceTheToolWaitsAtThePaceOfThePoll) {
    installTool("exit 0\n");
    setProperty(kRequest, "true");
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(generateBugreportCycle(service_), BugreportRound::WaitingForService);
    EXPECT_EQ(toolRuns(), 0);
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(30)));
    EXPECT_EQ(property(kRequest), "true");
    EXPECT_FALSE(exists(kCopy));
    EXPECT_TRUE(logHas("E vestrad: Failed to obtain a handle on vd_service\n"));

    // Once the service is there, the waiting request is served.
    startPeer();
    installReportingTool();
    serveOne();
    EXPECT_EQ(toolRuns(), 1);
    expectOneStatus(0, "SUCCESS", "");
}

TEST_F(BugreportTest, AServiceGoneDuringTheCaptureLeavesNoArchiveAndTheRequestWaiting) {
    startPeer();
    writeFile(kReport, "report bytes");
    // The capture outlives the service.
    installTool("rm -f '" + hostPath(vdtest::FakePeer::servicePath()) + "'\nprintf 'OK:" + kReport +
                "\\n'\n");
    setProperty(kRequest, "true");
    EXPECT_EQ(generateBugreportCycle(service_), BugreportRound::WaitingForService);
    EXPECT_EQ(toolRuns(), 1);
    EXPECT_FALSE(exists(kReport));
    EXPECT_FALSE(exists(kCopy));
    EXPECT_EQ(property(kRequest), "true");
    EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>{std::chrono::seconds(30)});
    EXPECT_TRUE(statuses().empty());
    EXPECT_FALSE(logHas("bugreportz exited"));
}

TEST_F(BugreportTest, AFailedCopyIsReportedAndTheToolsCopyStillDeleted) {
    startPeer();
    installReportingTool();
    // Only opening the destination fails. The error's text becomes part of the result, with detail
    // "2" where a report that was never found gives "3".
    host::testing::failCall(host::FileOp::Open, kCopy, EACCES);
    serveOne();
    expectOneStatus(-1, "FAILURE:Permission denied", "2");
    EXPECT_TRUE(logHas("E vestrad: Zq Bugreport::File copied failed\n"));
    EXPECT_FALSE(exists(kReport));
    EXPECT_FALSE(exists(kCopy));
}

TEST_F(BugreportTest, AFileOrFolderPlantedAtTheCopyIsNotWrittenThrough) {
    startPeer();
    vdtest::OutsideFolder outside(root_);
    // Two places for the link: the copy's own name, then the mode folder above it. Refusing a link
    // only at the last component would pass the first round and fail the second.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "the mode folder a link" : "the copy a link");
        peer.clearRequests();
        // Clears what the previous pass left, since a link cannot be created over an existing
        // name.
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        if (folder) {
            ASSERT_EQ(::symlink(outside.path().c_str(), hostPath("/sdcard/Tarvik").c_str()), 0);
        } else {
            makeDirs("/sdcard/Tarvik");
            ASSERT_EQ(::symlink(outside.file("target").c_str(), hostPath(kCopy).c_str()), 0);
        }
        installReportingTool();
        serveOne();
        expectOneStatus(-1, "FAILURE:Refusing to follow a symbolic link", "2");
        ::unlink(hostPath("/sdcard/Tarvik").c_str());
    }
    EXPECT_TRUE(outside.names().empty()) << "nothing was written outside";
}

TEST_F(BugreportTest, AFailedDeletionIsLogged) {
    startPeer();
    installReportingTool();
    // The copy is complete by the time the deletion fails, so the peer is still told SUCCESS and
    // the error appears only in the log.
    host::testing::failCall(host::FileOp::Remove, kReport, EBUSY);
    serveOne();
    expectOneStatus(0, "SUCCESS", "");
    EXPECT_TRUE(logHas("E vestrad: Zq Bugreport::File deletion failed from src path ==  " +
                       std::string(strerror(EBUSY)) + "\n"));
}

TEST_F(BugreportTest, SecureModeOnACardRootCopiesIntoTheSecureFolder) {
    startPeer();
    const std::string card = "/storage/1A2B-3C4D/";
    makeDirs(card);
    // The peer reports the same card root that the storage path property names. With the two mode
    // properties also set, the copy lands below kSecureFolder on the card and not in the usual
    // mode folder.
    peer.setSDcardPresent(1);
    peer.setSDcardPath(card);
    setProperty("persist.sys.vd.storage_path", card);
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    setProperty("vold.sdcard.state", "encrypted");
    installReportingTool();
    serveOne();
    expectOneStatus(0, "SUCCESS", "");
    EXPECT_EQ(readFile(card + kSecureFolder + "ZqBugreport-dev-2024-01-01-10-00-00.zip"),
              "report bytes");
    EXPECT_FALSE(exists(kCopy));
}

TEST_F(BugreportTest, TheThreadEndsThroughTheStopFlag) {
    host::testing::setSleepHook([](std::chrono::nanoseconds) { stopFlag = 1; });
    generateBugreport(service_);
    EXPECT_TRUE(logHas("D vestrad: generateBugreport::start\n"));
    EXPECT_TRUE(logHas("D vestrad: generateBugreport::finish\n"));
    stopFlag = 0;
}

}  // namespace
