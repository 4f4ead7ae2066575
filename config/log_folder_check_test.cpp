/*
 * Feeds checkLogFolder hand-made contexts and paths, so the verdicts do not depend on the device's
 * properties or storage. The cases cover the root comparison for internal storage and a card, the
 * two mode mismatches, and the recognition of setting names.
 */
#include "config/log_folder_check.h"

#include <gtest/gtest.h>

namespace {

using vd::LogFolderIssue;

TEST(LogFolderCheckTest, ComparesTheLeadingFoldersWithTheRoot) {
    vd::LogFolderContext internal{"/sdcard/", false, 1};
    EXPECT_EQ(vd::checkLogFolder(internal, "/sdcard/Tarvik/qxdm/logs/"), LogFolderIssue::kNone);
    EXPECT_EQ(vd::checkLogFolder(internal, "/SDCARD/Tarvik/"), LogFolderIssue::kNone);
    EXPECT_EQ(vd::checkLogFolder(internal, "/storage/1A2B-3C4D/Tarvik/"),
              LogFolderIssue::kForeignRoot);
    // An empty path has no leading folder to compare, so it lands on the foreign root verdict.
    EXPECT_EQ(vd::checkLogFolder(internal, ""), LogFolderIssue::kForeignRoot);

    vd::LogFolderContext card{"/storage/1A2B-3C4D/", false, 2};
    EXPECT_EQ(vd::checkLogFolder(card, "/storage/1A2B-3C4D/Tarvik/"), LogFolderIssue::kNone);
    // With two folders the prefix of an internal path is "/sdcard/Tarvik/".
    EXPECT_EQ(vd::checkLogFolder(card, "/sdcard/Tarvik/qxdm/logs/"), LogFolderIssue::kForeignRoot);
    // The first two folders do match the card here; the ".." components alone cause the refusal.
    EXPECT_EQ(vd::checkLogFolder(card, "/storage/1A2B-3C4D/x/../../../etc/"),
              LogFolderIssue::kForeignRoot);
}

TEST(LogFolderCheckTest, ChecksTheModeFolder) {
    vd::LogFolderContext secure{"/sdcard/", true, 1};
    // The root matches, so the verdict comes from the mode check, which runs after it.
    EXPECT_EQ(vd::checkLogFolder(secure, "/sdcard/Tarvik/"), LogFolderIssue::kNotScoped);
    EXPECT_EQ(vd::checkLogFolder(secure,
                                 "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/"),
              LogFolderIssue::kNone);
    vd::LogFolderContext normal{"/sdcard/", false, 1};
    EXPECT_EQ(vd::checkLogFolder(normal, "/sdcard/Android/data/com.zentrik.tarvik/x/"),
              LogFolderIssue::kScoped);
}

TEST(LogFolderCheckTest, KnowsTheFolderSettings) {
    EXPECT_TRUE(vd::isLogFolderSetting("Log Path"));
    EXPECT_TRUE(vd::isLogFolderSetting("log path"));
    EXPECT_TRUE(vd::isLogFolderSetting("STORAGE DIRECTORY"));
    // Letter case is ignored but the rest must match in full, so a trailing space is enough to
    // fail.
    EXPECT_FALSE(vd::isLogFolderSetting("Log path "));
    EXPECT_FALSE(vd::isLogFolderSetting(nullptr));
}

}  // namespace
