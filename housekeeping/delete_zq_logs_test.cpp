#include "housekeeping/delete_zq_logs.h"

#include <gtest/gtest.h>

#include "housekeeping/walk_test_support.h"

namespace {

using Tree = std::set<std::string>;
const std::string kSecure = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";

class DeleteZqLogs : public vdtest::WalkTest {
  protected:
    size_t count(const std::string& text) {
        std::string log = logText();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

TEST_F(DeleteZqLogs, WithoutServiceNormalModeDeletesLogsAndBackups) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "34");
    files("/sdcard/Tarvik/", {"config.json", "ZqInfo.txt", "Backup_1.zip", "logs/main.txt"});
    files("/mnt/user/10/emulated/10/Tarvik/", {"a.txt"});
    deleteZqLogs();
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"config.json", "ZqInfo.txt"}));
    // Not in COPE mode without the service: the work profile is untouched.
    EXPECT_TRUE(exists("/mnt/user/10/emulated/10/Tarvik/a.txt"));
    // The handle is missing both for the type and for the report.
    EXPECT_GE(count("Failed to obtain a handle on vd_service"), 2u);
}

TEST_F(DeleteZqLogs, WithoutServiceSecureModeEmptiesTheSecureFolder) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    files(kSecure, {"main.txt", "config.json", "qxdm/logs/a.qmdl"});
    files("/sdcard/Tarvik/", {"SecureBackup_1.zip", "main.txt"});
    deleteZqLogs();
    EXPECT_FALSE(exists(kSecure));
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"main.txt"}));
}

}  // namespace
