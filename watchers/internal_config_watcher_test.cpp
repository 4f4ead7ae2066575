// The internal watcher on real inotify: deletion, a plain write, a batch of
// events, secure mode with and without permission, restart marks.
#include "watchers/internal_config_watcher.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include "config/config_files.h"
#include "host/files.h"
#include "modules/run_state.h"
#include "storage/file_copy.h"
#include "tests/support/inotify_probe.h"
#include "tests/support/log_order.h"
#include "tests/support/watcher_fixture.h"

using namespace vdtest;

namespace {

// The watcher's own mask: IN_CLOSE_WRITE 0x8, IN_DELETE 0x200 and IN_DELETE_SELF 0x400. IN_MODIFY
// is not among them, although the reload mask would react to it.
constexpr uint32_t kWatchMask = 0x608;

class InternalWatcherTest : public WatcherTest {
  protected:
    void SetUp() override {
        WatcherTest::SetUp();
        // One round of the watcher per release: read, react, then pause here.
        gatePauses(std::chrono::seconds(5));
    }

    // Starts the watcher and waits until it armed and finished its first read.
    void startWatcher() {
        run([this] { watchConfigFileChange(store_); });
        ASSERT_TRUE(gate->waitForArrivals(1));
        ASSERT_TRUE(watched(kInternal, kWatchMask));
        peer.clearRequests();
    }
    // Lets the watcher take one more round and waits until it is done.
    void nextRound() {
        size_t seen = gate->arrivals();
        gate->release();
        ASSERT_TRUE(gate->waitForArrivals(seen + 1));
    }
    void remove(const std::string& devicePath) {
        ASSERT_EQ(::unlink(hostPath(devicePath).c_str()), 0);
    }
};

TEST_F(InternalWatcherTest, DeletionRecreatesReArmsReloadsMirrorsAndSends) {
    // The card is looked for during the reload, so it has to be there before the deletion is
    // handled.
    makeCard();
    startWatcher();
    remove(kInternal);
    nextRound();

    // The reload re-creates the file before it sets the watch, as inotify can only watch a path
    // that exists.
    EXPECT_EQ(readFile(kInternal), document());
    EXPECT_TRUE(watched(kInternal, kWatchMask)) << "the new file is watched";
    EXPECT_EQ(readFile(kCardConfig), document());
    std::vector<std::string> sent = sentConfigs();
    ASSERT_FALSE(sent.empty());
    // Each handled event ends in a send, so one deletion may cause several; the last shows the
    // final state.
    EXPECT_EQ(sent.back(), document());
    // 1024 is 0x400, IN_DELETE_SELF. The missing-file message comes from re-arming, which runs
    // before the configuration is loaded and the card's file is updated.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"ConfigObserver::INT:event mask :: 1024",
             "I vestrad: ConfigObserver::INT::needs to reload the config file",
             "E vestrad: ConfigObserver::INT::addFileObserver::internal sdcard config file not "
             "present",
             "watchConfig :BEGIN", "loadConfigFile ::BEGIN::path == /sdcard/Tarvik/config.json",
             "ConfigObserver::INT::isExtSdcardPresent == 1",
             "I vestrad: ConfigObserver::INT::configFileExternal == "
             "/storage/1234-5678/Tarvik/config.json",
             "sendConfig():BEGIN"}));
}

// Another writer's edit in place ("cat > config.json", an editor that
// writes in place) is loaded as a replaced file is, and what the daemon then
// holds is sent. An edit the daemon cannot use is kept as config.json.bad
// and the defaults take its place. The edits come one after the other.
TEST_F(InternalWatcherTest, AnEditInPlaceIsLoadedAndSent) {
    startWatcher();
    const std::string countOf = "\"Count\", \"type\": \"int\", \"value\": ";
    struct Edit {
        const char* what;
        std::string text;
        const char* count;  // what the daemon holds afterwards
        const char* logged;
    } edits[] = {
            {"a changed value", vdtest::replaced(document(), countOf + "\"1\"", countOf + "\"5\""),
             "5", "loadConfigFile ::BEGIN::path == /sdcard/Tarvik/config.json"},
            {"no JSON", "{\"Mod\": [\n  oops\n", "1",
             "makeUpdateConfig::the file is no JSON document: line 2, column"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        size_t reloads = logCount("needs to reload the config file");
        size_t sent = sentConfigs().size();
        writeFile(kInternal, edit.text);
        nextRound();

        EXPECT_EQ(logCount("needs to reload the config file"), reloads + 1);
        EXPECT_TRUE(logHas(edit.logged)) << logText();
        EXPECT_EQ(value("Mod", "Count"), edit.count);
        EXPECT_EQ(readFile(kInternal), document());
        std::vector<std::string> now = sentConfigs();
        ASSERT_GT(now.size(), sent);
        EXPECT_EQ(now.back(), document());
        EXPECT_TRUE(watched(kInternal, kWatchMask));
    }
    EXPECT_EQ(readFile("/sdcard/Tarvik/config.json.bad"), edits[1].text);
    EXPECT_TRUE(logHas("ConfigObserver::INT:event mask :: 8"));
}

// The daemon writes the file by renaming a new one over it: that is the
// write it stands for, not a deletion, while someone else's rename is one.
TEST_F(InternalWatcherTest, TheDaemonsOwnReplacementCountsAsAWrite) {
    startWatcher();
    std::string edited =
            vdtest::replaced(document(), "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                             "\"Count\", \"type\": \"int\", \"value\": \"5\"");
    writeFile("/sdcard/Tarvik/profile.json", edited);
    std::string error;
    ASSERT_TRUE(copyFile("/sdcard/Tarvik/profile.json", kInternal, error)) << error;
    nextRound();

    EXPECT_EQ(sentConfigs().size(), 1u);
    EXPECT_FALSE(logHas("needs to reload the config file"));
    EXPECT_FALSE(logHas("ConfigObserver::INT:event mask :: 32768"));
    EXPECT_TRUE(watched(kInternal, kWatchMask)) << "the new file is watched";
    EXPECT_EQ(value("Mod", "Count"), "1") << "the file was not re-read";
    EXPECT_EQ(readFile(kInternal), edited);

    // The watch on the new file works as before: an edit in place is loaded.
    writeFile(kInternal, vdtest::replaced(edited, "\"Count\", \"type\": \"int\", \"value\": \"5\"",
                                          "\"Count\", \"type\": \"int\", \"value\": \"3\""));
    nextRound();
    EXPECT_EQ(logCount("needs to reload the config file"), 1u);
    EXPECT_EQ(value("Mod", "Count"), "3");

    writeFile("/sdcard/Tarvik/editor.json", edited);
    ASSERT_EQ(::rename(hostPath("/sdcard/Tarvik/editor.json").c_str(), hostPath(kInternal).c_str()),
              0);
    nextRound();
    EXPECT_EQ(logCount("needs to reload the config file"), 2u);
    EXPECT_EQ(value("Mod", "Count"), "5");
    EXPECT_TRUE(watched(kInternal, kWatchMask));
}

// The daemon's write ends the watch on the old file, and until the watcher's
// next round moves the watch, a write into the new file reaches no watch. It
// is another writer's edit all the same: loaded, mirrored and sent, and kept
// by the daemon's next write; the daemon's own writes still load nothing.
TEST_F(InternalWatcherTest, AnEditInPlaceBeforeTheWatchFollowsTheDaemonsWriteIsLoaded) {
    makeCard();
    startWatcher();
    const std::string countOf = "\"Count\", \"type\": \"int\", \"value\": ";
    setValue("Mod", "Count", "3");
    ASSERT_TRUE(updateConfigFile(store_, kInternal));
    std::string edit = vdtest::replaced(document(), countOf + "\"3\"", countOf + "\"15\"");
    ASSERT_NE(edit, document());
    writeFile(kInternal, edit);
    ASSERT_FALSE(watched(kInternal, kWatchMask)) << "the edit reached no watch";
    nextRound();

    EXPECT_EQ(value("Mod", "Count"), "15");
    EXPECT_EQ(logCount("needs to reload the config file"), 1u);
    EXPECT_TRUE(logHas("ConfigObserver::INT:event mask :: 1024"));
    EXPECT_EQ(readFile(kInternal), edit);
    EXPECT_EQ(readFile(kCardConfig), edit);
    std::vector<std::string> sent = sentConfigs();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), edit);
    EXPECT_TRUE(watched(kInternal, kWatchMask));

    // The reaction's own writes and the next write of the daemon are writes,
    // not edits.
    nextRound();
    setValue("Mod", "Count", "4");
    ASSERT_TRUE(updateConfigFile(store_, kInternal));
    nextRound();
    EXPECT_EQ(logCount("needs to reload the config file"), 1u);
    EXPECT_EQ(value("Mod", "Count"), "4");
    EXPECT_TRUE(watched(kInternal, kWatchMask));
}

// The reload writes the file itself, and the watch follows that write only
// once the batch is over: an edit made in between is loaded too.
TEST_F(InternalWatcherTest, AnEditInPlaceOfTheReloadsOwnWriteIsLoaded) {
    gatePauses(std::chrono::milliseconds(100));
    run([this] { watchConfigFileChange(store_); });
    ASSERT_TRUE(vdtest::eventually([&] { return watched(kInternal, kWatchMask); }));
    const std::string countOf = "\"Count\", \"type\": \"int\", \"value\": ";
    writeFile(kInternal, vdtest::replaced(document(), countOf + "\"1\"", countOf + "\"3\""));
    // The reaction's first pause, then the one after its refresh, which has
    // loaded the edit and written the file anew.
    ASSERT_TRUE(gate->waitForArrivals(1));
    gate->release();
    ASSERT_TRUE(gate->waitForArrivals(2));
    ASSERT_EQ(value("Mod", "Count"), "3");
    ASSERT_FALSE(watched(kInternal, kWatchMask)) << "the reload's write is not watched yet";
    std::string edit = vdtest::replaced(document(), countOf + "\"3\"", countOf + "\"15\"");
    writeFile(kInternal, edit);
    gate->open();

    EXPECT_TRUE(vdtest::eventually([&] { return value("Mod", "Count") == "15"; })) << logText();
    EXPECT_TRUE(vdtest::eventually([&] {
        std::vector<std::string> sent = sentConfigs();
        return !sent.empty() && sent.back() == edit;
    }));
    EXPECT_TRUE(vdtest::eventually([&] { return watched(kInternal, kWatchMask); }));
    EXPECT_EQ(readFile(kInternal), edit);
}

TEST_F(InternalWatcherTest, EventsOfOneBatchAreHandledInOrderEachByItsMask) {
    startWatcher();
    writeFile(kInternal, document());  // IN_CLOSE_WRITE
    remove(kInternal);                 // IN_DELETE_SELF, then IN_IGNORED
    nextRound();

    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"ConfigObserver::INT:event mask :: 8", "needs to reload the config file",
                        "sendConfig():BEGIN", "ConfigObserver::INT:event mask :: 1024",
                        "needs to reload the config file", "sendConfig():BEGIN",
                        "ConfigObserver::INT:event mask :: 32768", "sendConfig():BEGIN"}));
    EXPECT_EQ(logCount("needs to reload the config file"), 2);
    EXPECT_TRUE(watched(kInternal, kWatchMask));
}

TEST_F(InternalWatcherTest, SecureModeWithoutPermissionSavesAndSendsNothingForTheBatch) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    // With secure mode on, a 0 here makes the reload stop right after re-arming and saving the
    // file.
    peer.setUserValidToDeploy(0);
    makeCard();
    startWatcher();
    remove(kInternal);
    nextRound();

    EXPECT_EQ(readFile(kInternal), document());
    EXPECT_TRUE(watched(kInternal, kWatchMask));
    EXPECT_TRUE(
            logHas("I vestrad: ConfigObserver::INT::Permission not granted to deploy config. "
                   "Skipping observer logic."));
    // The reload returns false, which ends the walk over the batch: neither the deletion nor the
    // IN_IGNORED behind it reaches sendConfig.
    EXPECT_EQ(peer.count(vdcode::sendConfig), 0u);
    EXPECT_FALSE(logHas("loadConfigFile ::BEGIN"));
    // The early return also comes before the card lookup, so the card there is not touched.
    EXPECT_FALSE(logHas("ConfigObserver::INT::isExtSdcardPresent"));

    // The save itself is the next batch, and that one is reported.
    nextRound();
    EXPECT_GE(peer.count(vdcode::sendConfig), 1u);
}

TEST_F(InternalWatcherTest, SecureModeWithPermissionRefreshesUnderThePermissionRule) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    peer.setUserValidToDeploy(1);
    startWatcher();
    remove(kInternal);
    nextRound();

    EXPECT_EQ(readFile(kInternal), document());
    // Secure mode first refreshes from the internal file and then saves it, and the send follows
    // once the reload has returned.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"needs to reload the config file",
             "refreshConfigFile::configPath = /sdcard/Tarvik/config.json",
             "loadConfigFile ::BEGIN::path == /sdcard/Tarvik/config.json",
             "updateConfigFile:: path == /sdcard/Tarvik/config.json", "sendConfig():BEGIN"}));
    EXPECT_FALSE(logHas("watchConfig :BEGIN")) << "secure mode refreshes without watchConfig";
    EXPECT_GE(peer.count(vdcode::sendConfig), 1u);
}

TEST_F(InternalWatcherTest, WhileRunningEnabledModulesAreMarkedForRestart) {
    installModules({vdtest::tarvikSettings(), new vdtest::TestModule("On", {}),
                    new vdtest::TestModule("Off", {})});
    setValue("Off", "Enable Module", "false");
    writeFile(kInternal, document());
    table_.runState.reset(kRunning);
    startWatcher();
    remove(kInternal);
    nextRound();

    // One line per module with an enable entry, marked or not.
    EXPECT_EQ(logCount("I vestrad: ConfigObserver::INT::vestrad::moduleRestartNeeded::Tarvik "
                       "folder deleted"),
              2);
    auto* on = static_cast<const vdtest::TestModule*>(pair("On")->module.identity());
    auto* off = static_cast<const vdtest::TestModule*>(pair("Off")->module.identity());
    // A reload may already have restarted the marked module.
    EXPECT_TRUE(pair("On")->restartNeeded == 1 || on->starts > 0);
    EXPECT_EQ(pair("Off")->restartNeeded, 0);
    EXPECT_EQ(off->starts, 0);
    // The refresh runs twice: once after the mirror, once after the marks.
    EXPECT_EQ(logCount("watchConfig :BEGIN"), 2);
}

TEST_F(InternalWatcherTest, AWatchThatCannotBeSetLeavesTheThreadPolling) {
    host::testing::failCall(host::FileOp::InotifyAddWatch, kInternal, ENOSPC);
    run([this] { watchConfigFileChange(store_); });
    ASSERT_TRUE(gate->waitForArrivals(1));
    EXPECT_TRUE(
            logHas("E vestrad: ConfigObserver::INT::addFileObserver :: watchfd[0] error == No "
                   "space left on device "));
    remove(kInternal);
    nextRound();
    nextRound();
    EXPECT_FALSE(logHas("ConfigObserver::INT:event mask"));
}

}  // namespace
