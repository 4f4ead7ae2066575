#include <errno.h>

#include <gtest/gtest.h>

#include "host/files.h"
#include "housekeeping/remove_all_except_config.h"
#include "housekeeping/walk_test_support.h"

namespace {

using Tree = std::set<std::string>;
const std::string kProfile = "/mnt/user/10/emulated/10/Tarvik/";

class RemoveAllExceptConfig : public vdtest::WalkTest {};

TEST_F(RemoveAllExceptConfig, KeepsConfigurationAtEveryLevel) {
    files(kProfile, {"config.json", "x/config.json", "x/log.txt", "a.txt", "y/b.txt", "y/z/c.txt",
                     "ZqInfo.txt"});
    // The kept x/config.json makes the removal of x fail, which is the one failure; y/z and y are
    // empty by then and go.
    EXPECT_EQ(remove_all_except_config(kProfile), 1);
    EXPECT_EQ(tree(kProfile), (Tree{"config.json", "x/", "x/config.json"}));
    EXPECT_TRUE(logHas("Failed to remove directory: " + kProfile + "/x "));
}

TEST_F(RemoveAllExceptConfig, AConfigurationInTheMakingStaysToo) {
    files(kProfile, {"config.json", ".vd-tmp-config.json.12-3", ".vd-tmp-SecureBackup_1.zip.12-4"});
    EXPECT_EQ(remove_all_except_config(kProfile), 0);
    EXPECT_EQ(tree(kProfile), (Tree{"config.json", ".vd-tmp-config.json.12-3"}));
}

TEST_F(RemoveAllExceptConfig, LinksAreRemovedNeverFollowed) {
    files("/outside/", {"precious.txt", "config.json"});
    files(kProfile, {"config.json"});
    symlinkTo(hostPath("/outside"), kProfile + "logs");
    EXPECT_EQ(remove_all_except_config(kProfile), 0);
    EXPECT_EQ(tree(kProfile), (Tree{"config.json"}));
    // Following the link would have removed precious.txt and left only config.json here.
    EXPECT_EQ(tree("/outside"), (Tree{"precious.txt", "config.json"}));
}

TEST_F(RemoveAllExceptConfig, FailuresAreCounted) {
    files(kProfile, {"a.txt", "b.txt", "sub/c.txt"});
    host::testing::failCall(host::FileOp::Remove, kProfile + "/a.txt", EACCES);
    host::testing::failCall(host::FileOp::Opendir, kProfile + "/sub", EACCES);
    // a.txt, the unreadable sub-folder, and the sub-folder left standing.
    EXPECT_EQ(remove_all_except_config(kProfile), 3);
    EXPECT_TRUE(logHas("Failed to remove file: " + kProfile + "/a.txt "));
    EXPECT_TRUE(logHas("Failed to open directory: " + kProfile + "/sub"));
    // b.txt is gone: a failure is counted and the walk goes on.
    EXPECT_EQ(tree(kProfile), (Tree{"a.txt", "sub/", "sub/c.txt"}));
}

TEST_F(RemoveAllExceptConfig, MissingOrEmptyPath) {
    EXPECT_EQ(remove_all_except_config(kProfile), -1);
    // An empty path (no work profile) touches nothing in the working folder.
    files("/", {"keep.txt"});
    EXPECT_EQ(remove_all_except_config(""), -1);
    EXPECT_TRUE(exists("/keep.txt"));
}

}  // namespace
