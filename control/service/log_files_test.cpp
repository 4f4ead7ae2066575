// The log files the console lists and lets a person download: which folders,
// which module a file belongs to, and what is never opened.
#include "control/service/log_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/device_root_fixture.h"
#include "tests/support/outside_folder.h"

namespace {

using vdservice::ModuleFolder;

// The daemon's own folder, in the form the code expects: absolute and with a final slash.
const char kOwn[] = "/sdcard/Tarvik/";

// The reference plug-ins' folders: three share the daemon's own.
const std::vector<ModuleFolder> kModules = {
        {"KernelModule", "/sdcard/Tarvik/"},
        {"LogcatModule", "/sdcard/Tarvik/"},
        {"MemoryModule", "/sdcard/Tarvik/memory/"},
        {"ResourceModule", "/sdcard/Tarvik/"},
        {"TombstoneModule", "/sdcard/Tarvik/tombstone/"},
        {"WlanModule", "/sdcard/wlan/"},
};

// The fixture supplies writeFile and hostPath. The tests pass device paths to the code, but direct
// system calls such as symlink and mkfifo need the host path.
class LogFilesTest : public vdtest::DeviceRootTest {};

// A has its setting name in lower case and no final slash, and still counts. C is dropped for its
// ".." part, D for being relative, E because its setting has another name. That leaves two
// folders.
TEST_F(LogFilesTest, ModuleFoldersComeFromTheirLogPathSetting) {
    vdcontrol::Document document;
    std::string error;
    ASSERT_TRUE(vdcontrol::parseDocument(
            R"({"A": {"settings": [{"name": "log path", "type": "string", "value": "/sdcard/a", "list": []}]},
                "B": {"settings": [{"name": "Storage Directory", "type": "string", "value": "/sdcard/b/", "list": []}]},
                "C": {"settings": [{"name": "Log Path", "type": "string", "value": "/sdcard/../data/", "list": []}]},
                "D": {"settings": [{"name": "Log Path", "type": "string", "value": "relative/", "list": []}]},
                "E": {"settings": [{"name": "Other", "type": "string", "value": "/sdcard/e/", "list": []}]}})",
            document, error))
            << error;
    auto folders = vdservice::moduleFolders(document);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].module, "A");
    EXPECT_EQ(folders[0].folder, "/sdcard/a/");
    EXPECT_EQ(folders[1].module, "B");
    EXPECT_EQ(folders[1].folder, "/sdcard/b/");
}

// Memory and tombstone lie inside the daemon's folder and are covered by it, so of the eight
// entries only the wlan folder is added.
TEST_F(LogFilesTest, TheDaemonsFolderAndModuleFoldersOutsideItOnTheRootAreListed) {
    std::vector<ModuleFolder> modules = kModules;
    modules.push_back({"CardModule", "/storage/1A2B-3C4D/logs/"});  // not on this root
    modules.push_back({"RootModule", "/sdcard/"});                  // the whole root: no
    EXPECT_EQ(vdservice::listedFolders("/sdcard/", kOwn, modules),
              (std::vector<std::string>{"/sdcard/Tarvik/", "/sdcard/wlan/"}));
}

// Covers both ways to an owner. In the shared folder the start of the file name decides, in any
// letter case; in a folder with one module the name does not matter, as "any name" shows. The
// "onetouch" file has no owner, because names count only directly in the shared folder.
TEST_F(LogFilesTest, EachFileBelongsToTheModuleOfTheDeepestFolderOrOfItsName) {
    struct Case {
        const char* path;
        const char* module;
    } cases[] = {
            {"/sdcard/Tarvik/logcat_main.log", "LogcatModule"},
            {"/sdcard/Tarvik/logcat_main.log.1", "LogcatModule"},
            {"/sdcard/Tarvik/resource.jsonl", "ResourceModule"},
            {"/sdcard/Tarvik/Kernel_log.txt", "KernelModule"},
            {"/sdcard/Tarvik/config.json", ""},
            {"/sdcard/Tarvik/ZqBugreport-x.zip", ""},
            {"/sdcard/Tarvik/onetouch/logcat/config.json", ""},
            {"/sdcard/Tarvik/memory/memory_20240101-000000.txt", "MemoryModule"},
            {"/sdcard/Tarvik/memory/any name", "MemoryModule"},
            {"/sdcard/Tarvik/tombstone/deep/tombstone_01", "TombstoneModule"},
            {"/sdcard/wlan/capture.pcap", "WlanModule"},
            {"/sdcard/other/logcat.log", ""},
    };
    // The path is printed on failure, since the cases share this one check.
    for (const Case& c : cases)
        EXPECT_EQ(vdservice::owningModule(c.path, kOwn, kModules), c.module) << c.path;
}

// Beside two regular files the folder gets a link to a directory, a link to a file and a pipe.
// None of these three may appear, and the target of the directory link must not be entered.
TEST_F(LogFilesTest, TheWalkListsRegularFilesAndFollowsNoLink) {
    writeFile("/sdcard/Tarvik/logcat_main.log", "12345");
    writeFile("/sdcard/Tarvik/memory/memory_1.txt", "1");
    writeFile("/data/vd_service/backup_password", "secret");
    ASSERT_EQ(
            symlink(hostPath("/data/vd_service").c_str(), hostPath("/sdcard/Tarvik/data").c_str()),
            0);
    ASSERT_EQ(symlink(hostPath("/data/vd_service/backup_password").c_str(),
                      hostPath("/sdcard/Tarvik/password").c_str()),
              0);
    ASSERT_EQ(mkfifo(hostPath("/sdcard/Tarvik/fifo").c_str(), 0600), 0);
    // Starts as true to show that walkFolders resets it and does not just leave it alone.
    bool truncated = true;
    auto files = vdservice::walkFolders({"/sdcard/Tarvik/"}, 100, truncated);
    EXPECT_FALSE(truncated);
    // Exactly two, so a followed link or a listed pipe would fail here before the entries are
    // looked at.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "/sdcard/Tarvik/logcat_main.log");
    EXPECT_EQ(files[0].size, 5);
    EXPECT_GT(files[0].mtimeMs, 0);
    EXPECT_EQ(files[1].path, "/sdcard/Tarvik/memory/memory_1.txt");

    // The same tree with room for one file: the second one found is not added but sets
    // `truncated`.
    files = vdservice::walkFolders({"/sdcard/Tarvik/"}, 1, truncated);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(files.size(), 1u);
}

// Checks both sides of the rule: files directly in the folder and in a subfolder open, everything
// in the second list is refused with a message.
TEST_F(LogFilesTest, OnlyAFileInsideAListedFolderIsOpened) {
    writeFile("/sdcard/Tarvik/logcat_main.log", "log");
    writeFile("/sdcard/Tarvik/sub/a.log", "a");
    writeFile("/data/vd_service/backup_password", "secret");
    ASSERT_EQ(symlink(hostPath("/data/vd_service/backup_password").c_str(),
                      hostPath("/sdcard/Tarvik/password").c_str()),
              0);
    ASSERT_EQ(
            symlink(hostPath("/data/vd_service").c_str(), hostPath("/sdcard/Tarvik/data").c_str()),
            0);
    // If opening waited for a writer, the test would hang on this pipe and not fail.
    ASSERT_EQ(mkfifo(hostPath("/sdcard/Tarvik/fifo").c_str(), 0600), 0);
    std::vector<std::string> folders = {"/sdcard/Tarvik/"};
    std::string error;
    for (const char* good : {"/sdcard/Tarvik/logcat_main.log", "/sdcard/Tarvik/sub/a.log"}) {
        int fd = vdservice::openListedFile(good, folders, error);
        EXPECT_GE(fd, 0) << good << ": " << error;
        if (fd >= 0)
            close(fd);
    }
    // Each path breaks a different rule: outside the folder, "..", ".", an empty part, a link as
    // the file, a link on the way, a pipe, a directory, the folder itself with and without its
    // slash, a neighbour whose name merely begins the same, a missing file and an empty path.
    for (const char* bad :
         {"/data/vd_service/backup_password",
          "/sdcard/Tarvik/../../data/vd_service/backup_password",
          "/sdcard/Tarvik/./logcat_main.log", "/sdcard/Tarvik//logcat_main.log",
          "/sdcard/Tarvik/password", "/sdcard/Tarvik/data/backup_password", "/sdcard/Tarvik/fifo",
          "/sdcard/Tarvik/sub", "/sdcard/Tarvik/", "/sdcard/Tarvik", "/sdcard/Tarvikx/a.log",
          "/sdcard/Tarvik/missing.log", ""}) {
        // Cleared each time, so the check at the end proves that this call wrote a message and not
        // an earlier one.
        error.clear();
        int fd = vdservice::openListedFile(bad, folders, error);
        EXPECT_LT(fd, 0) << bad;
        // Keeps a wrongly opened descriptor from leaking into the following cases.
        if (fd >= 0)
            close(fd);
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST_F(LogFilesTest, NothingOutsideTheDeviceIsReadThroughALinkAtOrBelowAListedFolder) {
    vdtest::OutsideFolder outside(root_);
    outside.write("secret.log", "outside");
    writeFile("/sdcard/wlan/wlan.log", "wlan");
    writeFile("/sdcard/memory-real/a.log", "a");
    // The daemon's folder itself is a link out of the device; a module's
    // folder, a link to a folder of the device; a folder inside a listed one
    // on the way to a file, a link out again.
    ASSERT_EQ(symlink(outside.path().c_str(), hostPath("/sdcard/Tarvik").c_str()), 0);
    ASSERT_EQ(symlink(hostPath("/sdcard/memory-real").c_str(), hostPath("/sdcard/memory").c_str()),
              0);
    ASSERT_EQ(symlink(outside.path().c_str(), hostPath("/sdcard/wlan/sub").c_str()), 0);
    std::vector<std::string> folders = {"/sdcard/Tarvik/", "/sdcard/memory/", "/sdcard/wlan/"};
    bool truncated = false;
    std::vector<vdservice::RefusedFolder> refused;
    auto files = vdservice::walkFolders(folders, 100, truncated, &refused);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, "/sdcard/wlan/wlan.log");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].folder, "/sdcard/Tarvik/");
    EXPECT_EQ(refused[0].error, "a link stands in the way; it is not followed");
    EXPECT_EQ(refused[1].folder, "/sdcard/memory/");
    std::string error;
    for (const char* path :
         {"/sdcard/Tarvik/secret.log", "/sdcard/memory/a.log", "/sdcard/wlan/sub/secret.log"}) {
        int fd = vdservice::openListedFile(path, folders, error);
        EXPECT_LT(fd, 0) << path;
        if (fd >= 0)
            close(fd);
        EXPECT_EQ(error, std::string("not a log file: ") + path);
    }
    int fd = vdservice::openListedFile("/sdcard/wlan/wlan.log", folders, error);
    EXPECT_GE(fd, 0) << error;
    if (fd >= 0)
        close(fd);
}

}  // namespace
