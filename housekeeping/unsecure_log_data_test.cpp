#include <errno.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "host/files.h"
#include "housekeeping/unsecure_log_data.h"
#include "housekeeping/walk_test_support.h"

namespace {

using Tree = std::set<std::string>;

class DeleteUnsecureLogData : public vdtest::WalkTest {};

TEST_F(DeleteUnsecureLogData, KeepsConfigurationInfoAndArchivesAtEveryLevel) {
    // "SecureBackup_1.zip.bak" and "Backup_1.zip" only resemble archives and must go; the archive
    // check here is stricter than the prefix that deleteSecureBackup compares.
    files("/sdcard/Tarvik/",
          {"config.json", "ZqInfo.txt", "SecureBackup_20240131_235959.zip",
           "SecureBackup_1.zip.bak", "Backup_1.zip", "main.txt", "logs/a/b.txt", "empty/"});
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), 0);
    EXPECT_EQ(tree("/sdcard/Tarvik"),
              (Tree{"config.json", "ZqInfo.txt", "SecureBackup_20240131_235959.zip"}));
}

TEST_F(DeleteUnsecureLogData, FilesInTheMakingAreKeptAsWhatTheyBecome) {
    const Tree kept = {".vd-tmp-config.json.1-2", ".vd-tmp-ZqInfo.txt.1-3",
                       ".vd-tmp-SecureBackup_20240131_235959.zip.1-4"};
    files("/sdcard/Tarvik/",
          {".vd-tmp-config.json.1-2", ".vd-tmp-ZqInfo.txt.1-3",
           ".vd-tmp-SecureBackup_20240131_235959.zip.1-4", ".vd-tmp-main.txt.1-5", ".vd-tmp-1-6"});
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), 0);
    EXPECT_EQ(tree("/sdcard/Tarvik"), kept);
}

TEST_F(DeleteUnsecureLogData, SubFolderWithAKeptFileEndsTheCleanUp) {
    files("/sdcard/Tarvik/", {"keep/config.json", "a.txt", "b.txt", "c.txt", "d/e.txt"});
    // The order in which a directory lists its entries is not fixed, so it is read from the disk
    // before the clean-up changes it.
    std::vector<std::string> order = listingOrder("/sdcard/Tarvik");
    size_t at = std::find(order.begin(), order.end(), "keep") - order.begin();
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), -1);
    EXPECT_TRUE(logHas("deleteUnsecureLogData::Failed to remove directory"));
    EXPECT_TRUE(exists("/sdcard/Tarvik/keep/config.json"));
    // Entries listed before the sub-folder are gone, the ones after it stay.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] != "keep") {
            // With keep at position 2, entries 0 and 1 must be gone and those from 3 on still
            // there.
            EXPECT_EQ(exists("/sdcard/Tarvik/" + order[i]), i > at) << order[i];
        }
    }
}

TEST_F(DeleteUnsecureLogData, FirstFailedRemovalEndsTheCleanUp) {
    files("/sdcard/Tarvik/", {"a.txt"});
    host::testing::failCall(host::FileOp::Remove, "/sdcard/Tarvik//a.txt", EACCES);
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), -1);
    EXPECT_TRUE(logHas("deleteUnsecureLogData::Failed to delete file"));

    // a.txt is still there; with its fault left in place, it could end the clean-up before sub is
    // reached.
    host::testing::clearFaults();
    files("/sdcard/Tarvik/", {"sub/x.txt"});
    host::testing::failCall(host::FileOp::Remove, "/sdcard/Tarvik//sub/x.txt", EACCES);
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), -1);
    // The failure inside sub returns -1 to the level above, which reports it as a failed
    // directory.
    EXPECT_TRUE(logHas("deleteUnsecureLogData::Failed to delete directory"));
}

TEST_F(DeleteUnsecureLogData, LinksAreRemovedNeverFollowed) {
    files("/outside/", {"precious.txt", "deep/file.txt"});
    files("/sdcard/Tarvik/", {"config.json"});
    symlinkTo(hostPath("/outside"), "/sdcard/Tarvik/logs");
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), 0);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"config.json"}));
    EXPECT_EQ(tree("/outside"), (Tree{"precious.txt", "deep/", "deep/file.txt"}));
}

TEST_F(DeleteUnsecureLogData, EntriesThatVanishAreSkipped) {
    files("/sdcard/Tarvik/", {"a.txt", "b.txt"});
    // Only the lstat call reports the file as gone; it still exists, so it is skipped, stays in
    // the tree below and leaves the result at 0.
    host::testing::failCall(host::FileOp::Lstat, "/sdcard/Tarvik//a.txt", ENOENT);
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/Tarvik/"), 0);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"a.txt"}));
    EXPECT_EQ(deleteUnsecureLogData("/sdcard/missing/"), -1);
}

}  // namespace
