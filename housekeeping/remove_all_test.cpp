#include <errno.h>

#include <gtest/gtest.h>

#include "host/files.h"
#include "housekeeping/remove_all.h"
#include "housekeeping/walk_test_support.h"

namespace {

using Tree = std::set<std::string>;

class RemoveAll : public vdtest::WalkTest {};

TEST_F(RemoveAll, RemovesEverythingAndTheFolder) {
    files("/sdcard/x/", {"config.json", "ZqInfo.txt", "a/b/c.txt", "empty/"});
    EXPECT_EQ(remove_all("/sdcard/x/"), 0);
    EXPECT_FALSE(exists("/sdcard/x"));
}

TEST_F(RemoveAll, FailuresAddUpAndKeepTheFolder) {
    files("/sdcard/x/", {"a.txt", "b.txt", "sub/c.txt"});
    host::testing::failCall(host::FileOp::Remove, "/sdcard/x//a.txt", EACCES);
    host::testing::failCall(host::FileOp::Remove, "/sdcard/x//sub/c.txt", EACCES);
    // One -1 each for a.txt and sub/c.txt; sub and x stay because they are not empty, which adds
    // nothing.
    EXPECT_EQ(remove_all("/sdcard/x/"), -2);
    EXPECT_EQ(tree("/sdcard/x"), (Tree{"a.txt", "sub/", "sub/c.txt"}));
}

TEST_F(RemoveAll, LinksAreRemovedNeverFollowed) {
    files("/outside/", {"precious.txt", "deep/file.txt"});
    files("/sdcard/x/", {"a.txt"});
    symlinkTo(hostPath("/outside"), "/sdcard/x/link");
    EXPECT_EQ(remove_all("/sdcard/x/"), 0);
    EXPECT_FALSE(exists("/sdcard/x"));
    EXPECT_EQ(tree("/outside"), (Tree{"precious.txt", "deep/", "deep/file.txt"}));
}

TEST_F(RemoveAll, UnopenableFolder) {
    EXPECT_EQ(remove_all("/sdcard/missing/"), -1);
    writeFile("/sdcard/plain", "x");
    // The file cannot be opened as a folder, hence -1, but the walk still ends by removing the
    // start path.
    EXPECT_EQ(remove_all("/sdcard/plain"), -1);
    EXPECT_FALSE(exists("/sdcard/plain"));  // removed as the path itself
    files("/sdcard/x/", {"sub/a.txt", "b.txt"});
    host::testing::failCall(host::FileOp::Opendir, "/sdcard/x//sub", EACCES);
    // The -1 comes from sub, which could not be opened; b.txt beside it is removed all the same.
    EXPECT_EQ(remove_all("/sdcard/x/"), -1);
    EXPECT_EQ(tree("/sdcard/x"), (Tree{"sub/", "sub/a.txt"}));
}

TEST_F(RemoveAll, OverLongEntryPathsAreFailures) {
    // The folder has 8 + 4 * 250 + 3 = 1011 characters, so the name gets 1034 - 1011 = 23. The
    // length is spread over several parts because a single file name is usually limited to 255
    // bytes.
    std::string folder = "/sdcard/" + std::string(250, 'a') + "/" + std::string(250, 'b') + "/" +
                         std::string(250, 'c') + "/" + std::string(250, 'd');
    std::string name(1034 - folder.size(), 'n');  // folder + "/" + name is 1035
    files(folder + "/", {name, "ok"});
    // Passed without a trailing slash, so exactly one is added and the length comes out as
    // computed.
    EXPECT_EQ(remove_all(folder.c_str()), -1);
    EXPECT_TRUE(exists(folder + "/" + name));
    EXPECT_FALSE(exists(folder + "/ok"));
}

class DeleteSecureBackup : public vdtest::WalkTest {};

TEST_F(DeleteSecureBackup, RemovesOnlyArchivesDirectlyInTheFolder) {
    // The messages checked below are debug lines, printed only while this flag is set.
    debugSingleton::getInstance().debugLog = true;
    // "secureBackup_2.zip" differs in case and "sub/SecureBackup_3.zip" lies one level down, so
    // neither is touched.
    files("/sdcard/Tarvik/", {"SecureBackup_1.zip", "SecureBackup", "SecureBackupDir/x",
                              "secureBackup_2.zip", "Backup_1.zip", "sub/SecureBackup_3.zip"});
    EXPECT_EQ(deleteSecureBackup("/sdcard/Tarvik/"), -1);  // the folder is not empty
    EXPECT_EQ(tree("/sdcard/Tarvik"),
              (Tree{"SecureBackupDir/", "SecureBackupDir/x", "secureBackup_2.zip", "Backup_1.zip",
                    "sub/", "sub/SecureBackup_3.zip"}));
    EXPECT_TRUE(logHas("deleteSecureBackup::Start::path = /sdcard/Tarvik/"));
    // The line is logged before the archive check, so it appears even for Backup_1.zip, which
    // stays.
    EXPECT_TRUE(logHas("deleteSecureBackup::remove = /sdcard/Tarvik//Backup_1.zip"));
    EXPECT_TRUE(logHas("deleteSecureBackup::End"));
}

TEST_F(DeleteSecureBackup, AnArchiveInTheMakingGoesAsTheArchiveItBecomes) {
    files("/sdcard/Tarvik/",
          {".vd-tmp-SecureBackup_1.zip.12-3", ".vd-tmp-config.json.12-4", ".vd-tmp-12-5"});
    EXPECT_EQ(deleteSecureBackup("/sdcard/Tarvik/"), 0);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{".vd-tmp-config.json.12-4", ".vd-tmp-12-5"}));
}

TEST_F(DeleteSecureBackup, FailuresAndMissingFolder) {
    files("/sdcard/Tarvik/", {"SecureBackup_1.zip", "SecureBackup_2.zip"});
    host::testing::failCall(host::FileOp::Remove, "/sdcard/Tarvik//SecureBackup_1.zip", EACCES);
    host::testing::failCall(host::FileOp::Remove, "/sdcard/Tarvik//SecureBackup_2.zip", EACCES);
    // The loop goes on after a failure, so both archives add their -1.
    EXPECT_EQ(deleteSecureBackup("/sdcard/Tarvik/"), -2);
    EXPECT_EQ(deleteSecureBackup("/sdcard/missing/"), -1);
}

TEST_F(DeleteSecureBackup, LinkNamedLikeAnArchiveIsRemovedNotItsTarget) {
    files("/outside/", {"keep.zip"});
    makeDirs("/sdcard/Tarvik");
    symlinkTo(hostPath("/outside/keep.zip"), "/sdcard/Tarvik/SecureBackup_1.zip");
    EXPECT_EQ(deleteSecureBackup("/sdcard/Tarvik/"), 0);
    EXPECT_FALSE(exists("/sdcard/Tarvik/SecureBackup_1.zip"));
    EXPECT_TRUE(exists("/outside/keep.zip"));
}

}  // namespace
