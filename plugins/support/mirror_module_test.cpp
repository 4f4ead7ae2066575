// The recovery, tombstone and ANR modules as the daemon sees them.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_processes.h"
#include "tests/support/plugin_fixture.h"

namespace {

// Loads the recovery, tombstone and ANR modules and drives them through the calls a daemon makes:
// read the declared settings, validate a configuration, start, prestop, stop. Copying goes on in a
// worker after start() returns, so results are awaited with eventually(). Thread count and open
// descriptors are noted after loading and before the start, and must be the same again once the
// module has stopped. The two modules that follow their folder share one test, run once for each
// Kind.
class MirrorModuleTest : public vdtest::PluginTest {};

TEST_F(MirrorModuleTest, RecoveryCopiesOnEachStartWhatIsNewAndStopLeavesNothing) {
    load("recovery");
    EXPECT_STREQ(module_->getName(), "RecoveryModule");
    // The recovery module has no count setting, so none is listed; its copies therefore keep their
    // sources' names.
    EXPECT_EQ(declaredSettings(),
              (std::vector<std::string>{"Enable Module:boolean=true", "Copy size limit (MB):int=64",
                                        "Log Path:string=/sdcard/Tarvik/recovery/"}));
    size_t threads = vdtest::threadCount();
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    writeFile("/cache/recovery/last_log", "first boot");
    module_->start(config_);
    ASSERT_TRUE(eventually([&] { return exists("/sdcard/Tarvik/recovery/last_log"); }));
    // What "recovery_copy" does: start again, without a stop.
    writeFile("/cache/recovery/last_install", "installed");
    // This start ends the first run before its own begins, and both share the module's set of
    // copied versions, so last_log is not copied a second time.
    module_->start(config_);
    ASSERT_TRUE(eventually([&] { return exists("/sdcard/Tarvik/recovery/last_install"); }));
    EXPECT_EQ(filesIn("/sdcard/Tarvik/recovery"),
              (std::vector<std::string>{"last_install", "last_log"}));
    EXPECT_EQ(readFile("/sdcard/Tarvik/recovery/last_log"), "first boot");
    module_->prestop();
    module_->stop();
    EXPECT_EQ(vdtest::threadCount(), threads);
    EXPECT_EQ(vdtest::openDescriptors(), descriptors);
}

struct Kind {
    const char* stem;
    const char* name;
    const char* source;  // device folder
    const char* folder;  // the module's
    const char* count;   // its count setting
};

// Joins the plugin fixture with GoogleTest's parameter interface, which is what makes GetParam()
// available.
class CrashCopyTest : public MirrorModuleTest, public ::testing::WithParamInterface<Kind> {};

TEST_P(CrashCopyTest, CopiesReportsAsTheyAppearWithinTheCount) {
    const Kind& kind = GetParam();
    load(kind.stem);
    EXPECT_STREQ(module_->getName(), kind.name);
    // The order is that of the declarations in init(): the count, the size limit, then the folder.
    EXPECT_EQ(
            declaredSettings(),
            (std::vector<std::string>{
                    "Enable Module:boolean=true", std::string(kind.count) + ":int=10",
                    "Copy size limit (MB):int=64", std::string("Log Path:string=") + kind.folder}));
    config_ = declared_;
    set(kind.count, "0");
    EXPECT_EQ(problems().size(), 2u);
    // Back to the declared values first, so the entries counted next come from the size limit
    // alone; 2000 is above its maximum of 1024.
    config_ = declared_;
    set("Copy size limit (MB)", "2000");
    EXPECT_EQ(problems().size(), 2u);
    config_ = declared_;
    set(kind.count, "2");
    EXPECT_TRUE(problems().empty());

    size_t threads = vdtest::threadCount();
    std::vector<std::string> descriptors = vdtest::openDescriptors();
    std::string source = kind.source;
    std::string folder = std::string(kind.folder);
    // Drops the final slash of the setting, as filesIn() is given folders without one.
    folder.pop_back();
    // Started before the source folder is made below, so the run may find it missing and have to
    // look for it again, which it does every second.
    module_->start(config_);
    ::mkdir(hostPath(source).c_str(), 0755);
    for (int i = 0; i < 3; ++i) {
        std::string name = "report_" + std::to_string(i);
        // Distinct times, so the count keeps the newest. The report gets its
        // time beside the folder and is renamed into it, as the module would
        // otherwise copy it before its time is set.
        std::string ready = "/data/" + name + ".ready";
        writeFile(ready, "report " + std::to_string(i));
        struct timespec times[2] = {{1700000000 + i * 60, 0}, {1700000000 + i * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, hostPath(ready).c_str(), times, 0), 0);
        // A rename keeps the modification time, and the report appears in the folder complete, in
        // one step.
        ASSERT_EQ(::rename(hostPath(ready).c_str(), hostPath(source + "/" + name).c_str()), 0);
        // Each copy is awaited before the next report is made, so all three are copied in turn and
        // the count has to push out report_0.
        ASSERT_TRUE(eventually([&] {
            for (const std::string& copy : filesIn(folder)) {
                if (copy.rfind(name + "_", 0) == 0)
                    return true;
            }
            return false;
        })) << name;
    }
    // The third copy can be seen before the oldest is removed, so the folder may hold three for a
    // moment; hence the wait for two.
    ASSERT_TRUE(eventually([&] { return filesIn(folder).size() == 2; }));
    std::vector<std::string> kept = filesIn(folder);
    EXPECT_EQ(kept[0].rfind("report_1_", 0), 0u) << kept[0];
    EXPECT_EQ(kept[1].rfind("report_2_", 0), 0u) << kept[1];
    module_->prestop();
    module_->stop();
    EXPECT_EQ(vdtest::threadCount(), threads);
    EXPECT_EQ(vdtest::openDescriptors(), descriptors);
}

// The stem becomes the last part of the test's name, so it has to be unique and made of letters,
// digits or underscores. The source folders have no final slash, as the test adds one.
INSTANTIATE_TEST_SUITE_P(
        Reports, CrashCopyTest,
        ::testing::Values(Kind{"tombstone", "TombstoneModule", "/data/tombstones",
                               "/sdcard/Tarvik/tombstone/", "Tombstone file count"},
                          Kind{"anr", "ANRModule", "/data/anr", "/sdcard/Tarvik/anr/",
                               "ANR file count"}),
        [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.stem); });

}  // namespace
