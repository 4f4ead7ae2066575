// The card watcher on real inotify: the boot search, a card appearing, its
// file deleted, the card as storage root, secure mode without permission.
#include "watchers/sdcard_config_watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/files.h"
#include "storage/file_copy.h"
#include "tests/support/log_order.h"
#include "tests/support/watcher_fixture.h"

using namespace vdtest;

namespace {

// Spelled as numbers apart from the watcher's own constants, so a change of its masks fails these
// tests. 0x600 is IN_DELETE (0x200) plus IN_DELETE_SELF (0x400); 0x2300 below is IN_CREATE
// (0x100), IN_DELETE (0x200) and IN_UNMOUNT (0x2000).
constexpr uint32_t kCardFileMask = 0x600;
constexpr uint32_t kStorageMask = 0x2300;

class CardWatcherTest : public WatcherTest {
  protected:
    // Counts the recorded pauses of exactly this length, so the watcher's waits of 100 ms, 5 s and
    // 15 s do not mix with the 10-second ones of its searches.
    size_t pausesOf(std::chrono::nanoseconds length) const {
        std::vector<std::chrono::nanoseconds> all = gate->pauses();
        return static_cast<size_t>(std::count(all.begin(), all.end(), length));
    }
};

TEST_F(CardWatcherTest, WithoutACardItSearchesTenTimesThenWatchesStorage) {
    // Neither a card name without the group bits, nor another name, is a card.
    makeDirs("/storage/emulated");
    ASSERT_EQ(::mkdir(hostPath("/storage/ABCD-0000").c_str(), 0755), 0);
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched("/storage", kStorageMask); }));

    EXPECT_EQ(pausesOf(std::chrono::seconds(10)), 10u);
    EXPECT_EQ(vdtest::appearInOrder(logText(), {"ConfigObserver::EXT::start"}), true);
    EXPECT_TRUE(
            logHas("I vestrad: ConfigObserver::EXT::no external sdcard found but it can be "
                   "mounted on runtime"));
    EXPECT_EQ(logCount("ConfigObserver::EXT:externalSdcardConfigWatcher::boot::"
                       "currentPath == "),
              10);
    EXPECT_FALSE(exists("/storage/ABCD-0000/Tarvik"));
}

TEST_F(CardWatcherTest, ACardAppearingGetsItsFileMadeWatchedReadAndSavedToBothCopies) {
    peer.setUserValidToDeploy(1);  // the re-read asks for the deployment permission
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched("/storage", kStorageMask); }));
    writeFile(kInternal, "stale");
    makeCard();

    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    ASSERT_TRUE(peer.waitForRequest(vdcode::sendConfig, 1)) << logText();
    EXPECT_EQ(readFile(kCardConfig), document());
    EXPECT_EQ(readFile(kInternal), document());
    EXPECT_FALSE(watched("/storage", kStorageMask));
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"ConfigObserver::EXT:externalSdcardConfigWatcher:: event mask :: 1073742080",
             "I vestrad: ConfigObserver::EXT::Config file deleted, recreating watcher",
             "I vestrad: ConfigObserver::EXT::external sdcard is found",
             "ConfigObserver::EXT::external config path == /storage/1234-5678/Tarvik/config.json, "
             "isConfigFileExist == 1",
             "ConfigObserver::EXT::isExtSDcardDetected == 1",
             "loadConfigFile ::BEGIN::path == /storage/1234-5678/Tarvik/config.json",
             "updateConfigFile:: path == /storage/1234-5678/Tarvik/config.json",
             "updateConfigFile:: path == /sdcard/Tarvik/config.json", "sendConfig():BEGIN"}));
}

TEST_F(CardWatcherTest, DeletingTheCardFileRecreatesAndWatchesIt) {
    makeCard();
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    EXPECT_EQ(readFile(kCardConfig), document());
    EXPECT_EQ(pausesOf(std::chrono::seconds(10)), 0u) << "the card was found at once";
    EXPECT_TRUE(logHas("I vestrad: ConfigObserver::EXT::boot::isExtSDcardFound == 1"));

    ASSERT_EQ(::unlink(hostPath(kCardConfig).c_str()), 0);
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    ASSERT_TRUE(peer.waitForRequest(vdcode::sendConfig, 1)) << logText();
    EXPECT_EQ(readFile(kCardConfig), document());
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"ConfigObserver::EXT:externalSdcardConfigWatcher:: event mask :: 1024",
                        "ConfigObserver::EXT::external sdcard is found",
                        "updateConfigFile:: path == /storage/1234-5678/Tarvik/config.json"}));
}

// The daemon writes the card's file by renaming a new one over it; this
// watch never heard of writes, so it only moves to the new file.
TEST_F(CardWatcherTest, TheDaemonsOwnRewriteOfTheCardFileIsNoDeletion) {
    // The loop pauses 5 s after each batch: the gate shows a batch is done.
    gatePauses(std::chrono::seconds(5));
    makeCard();
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    peer.clearRequests();
    writeFile("/sdcard/Tarvik/other.json", "{}");
    std::string error;
    ASSERT_TRUE(copyFile("/sdcard/Tarvik/other.json", kCardConfig, error)) << error;

    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(watched(kCardConfig, kCardFileMask)) << "the new file is watched";
    EXPECT_TRUE(logHas(std::string(kCardConfig) +
                       " was rewritten by the daemon, watching the new file"));
    // Neither the end of the old watch nor the reaction to a deletion.
    EXPECT_FALSE(logHas("ConfigObserver::EXT:externalSdcardConfigWatcher:: event mask"));
    EXPECT_FALSE(logHas("Config file deleted, recreating watcher"));
    EXPECT_EQ(peer.count(vdcode::sendConfig), 0u);
    EXPECT_EQ(readFile(kCardConfig), "{}");

    // Someone else's deletion is still one.
    gate->release();
    ASSERT_EQ(::unlink(hostPath(kCardConfig).c_str()), 0);
    ASSERT_TRUE(gate->waitForArrivals(2));  // the reaction's own 5-second pause
    EXPECT_TRUE(logHas("ConfigObserver::EXT:externalSdcardConfigWatcher:: event mask :: 1024"));
}

TEST_F(CardWatcherTest, WithTheRootOnTheCardItsFileIsReadAndCopiedOverTheInternalOne) {
    makeCard();
    peer.setSDcardPresent(1);
    peer.setSDcardPath(kCard);
    setProperty("persist.sys.vd.storage_path", kCard);
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return logHas("ConfigObserver::EXT:copyFile"); }));
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    ASSERT_TRUE(vdtest::eventually([&] { return readFile(kInternal) == readFile(kCardConfig); }));
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"refreshConfigFile::configPath = /storage/1234-5678/Tarvik/config.json",
             "loadConfigFile ::BEGIN::path == /storage/1234-5678/Tarvik/config.json",
             "ConfigObserver::EXT:copyFile::external_path :: "
             "/storage/1234-5678/Tarvik/config.json, configFileInternal == "
             "/sdcard/Tarvik/config.json",
             "copyFile::sourcePath == /storage/1234-5678/Tarvik/config.json, destination path == "
             "/sdcard/Tarvik/config.json"}));
}

// A FIFO at the card's file used to hold the watcher in the load, with the
// configuration lock taken, so every configuration command froze.
TEST_F(CardWatcherTest, AFifoAtTheCardFileHoldsNothing) {
    makeCard();
    makeDirs("/storage/1234-5678/Tarvik");
    ASSERT_EQ(::mkfifo(hostPath(kCardConfig).c_str(), 0666), 0);
    peer.setSDcardPresent(1);
    peer.setSDcardPath(kCard);
    setProperty("persist.sys.vd.storage_path", kCard);
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] {
        return logHas(
                "E vestrad: fileReader::refusing /storage/1234-5678/Tarvik/config.json: Not "
                "a regular file");
    }));
    ASSERT_TRUE(vdtest::eventually([&] { return logHas("ConfigObserver::EXT:copyFile"); }));
    // The configuration lock is free again.
    EXPECT_FALSE(document().empty());
    EXPECT_TRUE(
            logHas("E vestrad: Error: Could not open source file: error == Not a regular file "));
}

TEST_F(CardWatcherTest, SecureModeWithoutPermissionSavesTheCardFileAndSendsNothing) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    peer.setUserValidToDeploy(0);
    // Pauses of 5 s: the card reaction's own, then the loop's after the batch.
    gatePauses(std::chrono::seconds(5));
    makeCard();
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    peer.clearRequests();

    ASSERT_EQ(::unlink(hostPath(kCardConfig).c_str()), 0);
    ASSERT_TRUE(gate->waitForArrivals(1));
    gate->release();
    ASSERT_TRUE(gate->waitForArrivals(2));
    EXPECT_TRUE(
            logHas("I vestrad: ConfigObserver::EXT::Permission not granted to deploy config. "
                   "Skipping observer logic."));
    EXPECT_EQ(readFile(kCardConfig), document());
    EXPECT_TRUE(watched(kCardConfig, kCardFileMask));
    EXPECT_EQ(peer.count(vdcode::sendConfig), 0u);
    EXPECT_FALSE(logHas("ConfigObserver::EXT::isExtPathValid"));
}

TEST_F(CardWatcherTest, TheCardGoingAwayBringsBackTheStorageWatch) {
    makeCard();
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardFileMask); }));
    vdtest::removeTree(hostPath("/storage/1234-5678"));
    ASSERT_TRUE(vdtest::eventually([&] { return watched("/storage", kStorageMask); }));
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"I vestrad: ConfigObserver::EXT::ext sdcard is not found, need to retry after 10 "
             "seconds",
             "E vestrad: ConfigObserver::EXT::no external sdcard found but it can be mounted on "
             "runtime"}));
    ASSERT_TRUE(peer.waitForRequest(vdcode::sendConfig, 1)) << logText();
    EXPECT_TRUE(logHas("ConfigObserver::EXT::isExtSDcardDetected == 0"));
}

TEST_F(CardWatcherTest, ACardWhoseFileCannotBeWatchedLeavesStorageWatched) {
    run([this] { externalSdcardConfigWatcher(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched("/storage", kStorageMask); }));
    host::testing::failCall(host::FileOp::InotifyAddWatch, kCardConfig, ENOSPC);
    makeCard();
    ASSERT_TRUE(peer.waitForRequest(vdcode::sendConfig, 1)) << logText();
    EXPECT_TRUE(
            logHas("ConfigObserver::EXT:Failed to add watch even after re-init, something is "
                   "wrong, due to No space left on device"));
    EXPECT_TRUE(watched("/storage", kStorageMask)) << "the watcher still hears the next card";
}

}  // namespace
