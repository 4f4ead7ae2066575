#include <gtest/gtest.h>

#include "housekeeping/mode_switch_cleanup.h"
#include "housekeeping/walk_test_support.h"
#include "tests/support/fake_peer.h"

namespace {

using Tree = std::set<std::string>;
const std::string kSecure = "Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
const std::string kCard = "/storage/1A2B-3C4D/";

class ModeSwitchCleanup : public vdtest::WalkTest {
  protected:
    // Three entries that the normal-mode clean-up keeps, beside main.txt and logs/kernel.txt,
    // which it removes.
    void normalLogs(const std::string& root) {
        files(root + "Tarvik/",
              {"config.json", "ZqInfo.txt", "SecureBackup_1.zip", "main.txt", "logs/kernel.txt"});
    }
    void secureLogs(const std::string& root) {
        files(root + kSecure, {"main.txt", "qxdm/logs/a.qmdl"});
    }
    // Written as tree() reports them, relative to the Tarvik folder, so "logs/" counts as an entry
    // of its own.
    const Tree keptNormal = {"config.json", "ZqInfo.txt", "SecureBackup_1.zip"};
    const Tree allNormal = {"config.json", "ZqInfo.txt", "SecureBackup_1.zip",
                            "main.txt",    "logs/",      "logs/kernel.txt"};
};

TEST_F(ModeSwitchCleanup, NormalLogsStayFromApiLevel35On) {
    for (const char* level : {"35", "36"}) {
        setProperty("ro.build.version.sdk", level);
        normalLogs("/sdcard/");
        removeUnsecureLogs(service_, "/sdcard/");
        EXPECT_EQ(tree("/sdcard/Tarvik"), allNormal) << level;
    }
}

TEST_F(ModeSwitchCleanup, NormalLogsGoOnBothStoragesBelowLevel35) {
    setProperty("ro.build.version.sdk", "34");
    normalLogs("/sdcard/");
    normalLogs(kCard);
    removeUnsecureLogs(service_, kCard);
    EXPECT_EQ(tree(kCard + "Tarvik"), keptNormal);
    EXPECT_EQ(tree("/sdcard/Tarvik"), keptNormal);
}

TEST_F(ModeSwitchCleanup, InternalRootWithoutServiceLeavesTheCard) {
    normalLogs("/sdcard/");
    normalLogs(kCard);
    removeUnsecureLogs(service_, "/sdcard/");
    EXPECT_EQ(tree("/sdcard/Tarvik"), keptNormal);
    EXPECT_EQ(tree(kCard + "Tarvik"), allNormal);
}

TEST_F(ModeSwitchCleanup, SecureLogsAndArchivesGoOnBothStoragesForACardRoot) {
    secureLogs("/sdcard/");
    secureLogs(kCard);
    normalLogs("/sdcard/");
    normalLogs(kCard);
    removeSecureLogs(service_, kCard);
    EXPECT_FALSE(exists(kCard + kSecure));
    EXPECT_FALSE(exists("/sdcard/" + kSecure));
    Tree withoutArchive = allNormal;
    withoutArchive.erase("SecureBackup_1.zip");
    EXPECT_EQ(tree(kCard + "Tarvik"), withoutArchive);
    EXPECT_EQ(tree("/sdcard/Tarvik"), withoutArchive);
}

TEST_F(ModeSwitchCleanup, InternalRootWithoutServiceLeavesTheCardSecureLogs) {
    secureLogs("/sdcard/");
    secureLogs(kCard);
    normalLogs(kCard);
    removeSecureLogs(service_, "/sdcard/");
    EXPECT_FALSE(exists("/sdcard/" + kSecure));
    EXPECT_TRUE(exists(kCard + kSecure + "main.txt"));
    EXPECT_EQ(tree(kCard + "Tarvik"), allNormal);
}

TEST_F(ModeSwitchCleanup, MissingFoldersAreFine) {
    removeSecureLogs(service_, "/sdcard/");
    removeUnsecureLogs(service_, kCard);
    writeFile("/sdcard/Tarvik", "a file");
    removeUnsecureLogs(service_, "/sdcard/");
    removeSecureLogs(service_, "/sdcard/");
    EXPECT_EQ(readFile("/sdcard/Tarvik"), "a file");
}

}  // namespace

namespace {

class ModeSwitchCleanupWithService : public ModeSwitchCleanup {
  protected:
    void SetUp() override {
        ModeSwitchCleanup::SetUp();
        ASSERT_TRUE(peer.start());
        peer.setSDcardPath(kCard);
    }
    vdtest::FakePeer peer;
};

TEST_F(ModeSwitchCleanupWithService, InternalRootCleansTheCardOnlyWhenItIsReportedPresent) {
    struct Case {
        int present;
        bool cleaned;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const Case& c : cases) {
        vdtest::removeTree(hostPath("/storage/1A2B-3C4D"));
        normalLogs(kCard);
        secureLogs(kCard);
        peer.setSDcardPresent(c.present);
        removeUnsecureLogs(service_, "/sdcard/");
        EXPECT_EQ(tree(kCard + "Tarvik"), c.cleaned ? keptNormal : allNormal) << c.present;
        removeSecureLogs(service_, "/sdcard/");
        EXPECT_EQ(exists(kCard + kSecure), !c.cleaned) << c.present;
        EXPECT_EQ(exists(kCard + "Tarvik/SecureBackup_1.zip"), !c.cleaned) << c.present;
    }
}

TEST_F(ModeSwitchCleanupWithService, CardPathThatClimbsOutCleansNothingOutside) {
    files("/data/Tarvik/", {"precious.txt"});
    files("/data/" + kSecure, {"precious.txt"});
    peer.setSDcardPresent(1);
    peer.setSDcardPath("/storage/../data/");
    removeUnsecureLogs(service_, "/sdcard/");
    removeSecureLogs(service_, "/sdcard/");
    EXPECT_TRUE(exists("/data/Tarvik/precious.txt"));
    EXPECT_TRUE(exists("/data/" + kSecure + "precious.txt"));
}

}  // namespace
