// The daemon as a process with the reference plug-ins on a device laid out
// by vestrad-device-setup: logging captures into each module's folder, a
// configuration change restarts a capture without repeating a line, a
// deleted log file is replaced, a stop ends every capture completely, the
// monitor restarts a capture whose tool died, unusable settings reach the
// service as problems, and in secure mode everything goes to the secure
// folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <jansson.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/log.h"
#include "service/transaction_codes.h"
#include "tests/support/child_processes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"
#include "tests/support/process_runner.h"

namespace {

// "LogcatModule" logs into the mode folder itself.
constexpr char kFile[] = "/sdcard/Tarvik/logcat_main.log";
constexpr char kSecureFolder[] = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";

// The daemon's descriptors; its connection to the service is made anew for
// every poll, so sockets count without their inode.
std::vector<std::string> descriptorsOf(pid_t pid) {
    std::vector<std::string> out = vdtest::openDescriptors(pid);
    for (std::string& entry : out) {
        size_t at = entry.find("socket:[");
        if (at != std::string::npos)
            entry.erase(at + 6);
    }
    return out;
}

class ReferencePluginE2eTest : public vdtest::DaemonE2eTest {
  protected:
    void SetUp() override {
        DaemonE2eTest::SetUp();
        auto setup = vdtest::runProcess({vdtest::toolPath("vestrad-device-setup"), "--plugins",
                                         vdtest::buildDir() + "/lib/plugins", root_});
        ASSERT_EQ(setup.status, 0) << setup.err;
        // The device keeps a kernel log of its own, so the kernel module's
        // lines are known.
        writeFile("/dev/kmsg", "6,1,1000000,-;kernel record before the start\n");
        // The storage root has been chosen, as on a device that ran before.
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        boot();
    }

    // Gives `setting` of `module` the value `value` in the document the
    // service sends next with config_set, and sends it.
    void changeSetting(const char* module, const char* setting, const std::string& value) {
        command("config_get:");
        json_t* root = json_loads(lastSentDocument().c_str(), 0, nullptr);
        ASSERT_NE(root, nullptr);
        json_t* settings = json_object_get(json_object_get(root, module), "settings");
        bool found = false;
        for (size_t i = 0; i < json_array_size(settings); ++i) {
            json_t* entry = json_array_get(settings, i);
            if (std::string(json_string_value(json_object_get(entry, "name"))) == setting) {
                json_object_set_new(entry, "value", json_string(value.c_str()));
                found = true;
            }
        }
        ASSERT_TRUE(found) << module << " " << setting;
        char* text = json_dumps(root, 0);
        peer_.setConfig(text);
        free(text);
        json_decref(root);
        command("config_set:");
    }

    // Appends a record to the device's kernel log.
    void kernelRecord(int seconds, const std::string& text) {
        FILE* f = fopen(hostPath("/dev/kmsg").c_str(), "a");
        ASSERT_NE(f, nullptr);
        fprintf(f, "6,%d,%d000000,-;%s\n", ++kernelSequence_, seconds, text.c_str());
        fclose(f);
    }

    bool appears(const std::string& devicePath, const std::string& text) {
        return daemon_->waitFor(
                [&] { return readFile(devicePath).find(text) != std::string::npos; });
    }

    bool hasSnapshot(const std::string& folder) {
        for (const std::string& name : filesIn(folder)) {
            if (name.rfind("memory_", 0) == 0)
                return true;
        }
        return false;
    }

    int kernelSequence_ = 1;

    void logLine(const std::string& text) {
        __android_log_print(ANDROID_LOG_INFO, "e2e", "%s", text.c_str());
    }

    bool fileHas(const std::string& text) {
        return daemon_->waitFor([&] { return readFile(kFile).find(text) != std::string::npos; });
    }

    // The capture's logcat processes, reaped or not.
    std::vector<pid_t> tools() { return vdtest::childrenNamed(daemon_->pid(), "logcat"); }

    // The one running tool other than `other`; -1 when none comes.
    pid_t runningTool(pid_t other = -1) {
        pid_t found = -1;
        daemon_->waitFor([&] {
            std::vector<pid_t> now = tools();
            found = now.size() == 1 && now[0] != other ? now[0] : -1;
            return found > 0;
        });
        return found;
    }
};

TEST_F(ReferencePluginE2eTest, StartCapturesIntoTheModulesFolderAndStopEndsIt) {
    EXPECT_TRUE(tools().empty());
    command("start:");
    logLine("logged while logging runs");
    ASSERT_TRUE(fileHas("I e2e: logged while logging runs\n")) << daemon_->log();
    EXPECT_GT(runningTool(), 0);

    command("stop:");
    // The tool was ended and reaped before the stop was over.
    EXPECT_TRUE(tools().empty());
    EXPECT_TRUE(daemon_->running());
}

TEST_F(ReferencePluginE2eTest, TheMonitorRestartsACaptureWhoseToolDied) {
    command("start:");
    pid_t first = runningTool();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);

    ASSERT_TRUE(daemon_->waitForLog(
            "vestrad::EOF! detected, starting counter measures to restart Logcat module"));
    pid_t second = runningTool(first);
    EXPECT_GT(second, 0);
    logLine("logged after the restart");
    EXPECT_TRUE(fileHas("I e2e: logged after the restart\n"));
}

TEST_F(ReferencePluginE2eTest, AKilledDaemonTakesItsCaptureWithIt) {
    command("start:");
    pid_t tool = runningTool();
    ASSERT_GT(tool, 0);
    daemon_->kill(SIGKILL);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!vdtest::processEnded(tool) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(vdtest::processEnded(tool));
}

TEST_F(ReferencePluginE2eTest, UnusableSettingsAreReportedAndCapturedWithDefaults) {
    command("start:");
    logLine("logged before the change");
    command("config_get:");
    std::string document = lastSentDocument();
    // An option for a filter would clear the device log.
    for (auto change : {std::make_pair(std::string("\"Main log filter\", \"type\": \"string\", "
                                                   "\"value\": \"*:V\""),
                                       std::string("\"Main log filter\", \"type\": \"string\", "
                                                   "\"value\": \"-c\"")),
                        std::make_pair(std::string("\"Main log file count\", \"type\": \"int\", "
                                                   "\"value\": \"2\""),
                                       std::string("\"Main log file count\", \"type\": \"int\", "
                                                   "\"value\": \"0\""))}) {
        size_t at = document.find(change.first);
        ASSERT_NE(at, std::string::npos) << document;
        document.replace(at, change.first.size(), change.second);
    }
    peer_.setConfig(document);
    pid_t before = runningTool();
    command("config_set:");

    ASSERT_EQ(peer_.count(vdcode::sendConfigErrorMessage), 1u);
    std::string report =
            vdtest::RequestReader(peer_.request(vdcode::sendConfigErrorMessage, 0)).charArray();
    json_t* root = json_loads(report.c_str(), 0, nullptr);
    ASSERT_NE(root, nullptr) << report;
    json_t* problems = json_object_get(root, "LogcatModule");
    EXPECT_EQ(json_object_size(root), 1u) << report;
    EXPECT_EQ(json_object_size(problems), 2u) << report;
    EXPECT_TRUE(json_is_string(json_object_get(problems, "Main log filter"))) << report;
    EXPECT_TRUE(json_is_string(json_object_get(problems, "Main log file count"))) << report;
    json_decref(root);

    // Restarted with the changed settings, which it replaced by defaults.
    EXPECT_GT(runningTool(before), 0);
    logLine("logged after the change");
    EXPECT_TRUE(fileHas("I e2e: logged after the change\n"));
    EXPECT_NE(logText().find("logged before the change"), std::string::npos);
}

TEST_F(ReferencePluginE2eTest, AConfigurationChangeRestartsTheCaptureWithoutRepeatingALine) {
    command("start:");
    logLine("logged before the change");
    kernelRecord(2, "kernel record before the change");
    ASSERT_TRUE(fileHas("I e2e: logged before the change\n")) << daemon_->log();
    ASSERT_TRUE(appears("/sdcard/Tarvik/kernel.log", "] kernel record before the change\n"));
    pid_t before = runningTool();
    ASSERT_GT(before, 0);

    changeSetting("LogcatModule", "Main log interval (sec)", "20");
    changeSetting("KernelModule", "System Timestamp Interval", "30");
    EXPECT_GT(runningTool(before), 0);
    logLine("logged after the change");
    kernelRecord(3, "kernel record after the change");
    ASSERT_TRUE(fileHas("I e2e: logged after the change\n"));
    ASSERT_TRUE(appears("/sdcard/Tarvik/kernel.log", "] kernel record after the change\n"));

    std::string logcat = readFile(kFile);
    EXPECT_EQ(vdtest::occurrences(logcat, "I e2e: logged before the change\n"), 1u) << logcat;
    EXPECT_EQ(vdtest::occurrences(logcat, "I e2e: logged after the change\n"), 1u) << logcat;
    std::string kernel = readFile("/sdcard/Tarvik/kernel.log");
    for (const char* record :
         {"] kernel record before the start\n", "] kernel record before the change\n",
          "] kernel record after the change\n"})
        EXPECT_EQ(vdtest::occurrences(kernel, record), 1u) << record << kernel;
    // No line of the device log was stored twice.
    std::istringstream lines(logcat);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
}

TEST_F(ReferencePluginE2eTest, ALogFileTheCommandDeletesIsReplacedInItsFolder) {
    command("start:");
    logLine("logged before the deletion");
    ASSERT_TRUE(fileHas("I e2e: logged before the deletion\n"));
    ASSERT_TRUE(daemon_->waitFor([&] { return exists("/sdcard/Tarvik/resource.jsonl"); }));
    command("delete_logs");
    // Each capture starts a new file of its own accord.
    for (const char* file : {kFile, "/sdcard/Tarvik/kernel.log", "/sdcard/Tarvik/resource.jsonl"})
        EXPECT_TRUE(daemon_->waitFor([&] { return exists(file); })) << file;
    logLine("logged after the deletion");
    ASSERT_TRUE(fileHas("I e2e: logged after the deletion\n"));
    EXPECT_EQ(readFile(kFile).find("logged before the deletion"), std::string::npos);
}

TEST_F(ReferencePluginE2eTest, StopLeavesNoThreadChildOrDescriptorOfAnyModule) {
    writeFile("/cache/recovery/last_log", "recovery");
    // Logging ran once, so the daemon's own threads and files are all there.
    command("start:");
    ASSERT_GT(runningTool(), 0);
    command("stop:");
    size_t threads = vdtest::threadCount(daemon_->pid());
    std::vector<std::string> descriptors = descriptorsOf(daemon_->pid());

    command("start:");
    ASSERT_GT(runningTool(), 0);
    logLine("logged while running");
    ASSERT_TRUE(fileHas("I e2e: logged while running\n"));
    EXPECT_GT(vdtest::threadCount(daemon_->pid()), threads);
    command("stop:");
    EXPECT_TRUE(tools().empty());
    EXPECT_TRUE(vdtest::childrenNamed(daemon_->pid(), "dmesg").empty());
    EXPECT_EQ(vdtest::threadCount(daemon_->pid()), threads);
    EXPECT_EQ(descriptorsOf(daemon_->pid()), descriptors);
}

TEST_F(ReferencePluginE2eTest, EveryReferenceModuleLogsIntoItsFolder) {
    writeFile("/cache/recovery/last_log", "the last recovery");
    command("start:");
    EXPECT_TRUE(appears("/sdcard/Tarvik/kernel.log", "] kernel record before the start\n"));
    EXPECT_TRUE(appears("/sdcard/Tarvik/kernel.log", "KernelModule: wall time "));
    EXPECT_TRUE(appears("/sdcard/Tarvik/resource.jsonl", "\"type\":\"resource_sample\""));
    EXPECT_TRUE(daemon_->waitFor([&] { return hasSnapshot("/sdcard/Tarvik/memory"); }));
    EXPECT_TRUE(appears("/sdcard/Tarvik/recovery/last_log", "the last recovery"));
    writeFile("/data/tombstones/tombstone_00", "a crash");
    writeFile("/data/anr/anr_2024-01-31-23-59-59-123", "an ANR");
    EXPECT_TRUE(daemon_->waitFor([&] { return filesIn("/sdcard/Tarvik/tombstone").size() == 1; }));
    EXPECT_TRUE(daemon_->waitFor([&] { return filesIn("/sdcard/Tarvik/anr").size() == 1; }));

    // "recovery_copy" starts the recovery module again: it copies what is new.
    writeFile("/cache/recovery/last_install", "installed");
    command("recovery_copy");
    EXPECT_TRUE(appears("/sdcard/Tarvik/recovery/last_install", "installed"));
    EXPECT_EQ(filesIn("/sdcard/Tarvik/recovery").size(), 2u);

    // Every module reports its version.
    command("fresh_connect");
    std::set<std::string> names;
    for (const auto& request : peer_.requests(vdcode::sendVersion))
        names.insert(vdtest::RequestReader(request).charArray());
    for (const char* name : {"ANRModule", "KernelModule", "LogcatModule", "MemoryModule",
                             "RecoveryModule", "ResourceModule", "TombstoneModule"})
        EXPECT_EQ(names.count(name), 1u) << name;
}

// Secure mode switched on while logging runs: the daemon cleans the normal
// folder, and once the service sends the configuration back every module
// captures into the secure folder.
TEST_F(ReferencePluginE2eTest, InSecureModeEveryModuleCapturesIntoTheSecureFolder) {
    command("start:");
    logLine("logged in normal mode");
    ASSERT_TRUE(fileHas("I e2e: logged in normal mode\n"));
    setProperty("persist.sys.vd.secure_mode", "true");
    command("config_get:");
    peer_.setConfig(lastSentDocument());
    command("config_set:");

    const std::string secure = kSecureFolder;
    logLine("logged in secure mode");
    kernelRecord(5, "kernel record in secure mode");
    EXPECT_TRUE(appears(secure + "logcat_main.log", "I e2e: logged in secure mode\n"));
    EXPECT_TRUE(appears(secure + "kernel.log", "] kernel record in secure mode\n"));
    EXPECT_TRUE(appears(secure + "resource.jsonl", "\"type\":\"resource_sample\""));
    EXPECT_TRUE(daemon_->waitFor([&] { return hasSnapshot(secure + "memory"); }));
    writeFile("/data/anr/anr_secure", "an ANR in secure mode");
    EXPECT_TRUE(daemon_->waitFor([&] { return filesIn(secure + "anr").size() == 1; }));
    // Nothing of the normal mode was captured again, and nothing goes there.
    EXPECT_EQ(readFile(secure + "logcat_main.log").find("logged in normal mode"),
              std::string::npos);
    EXPECT_EQ(readFile(kFile).find("logged in secure mode"), std::string::npos);
}

}  // namespace
