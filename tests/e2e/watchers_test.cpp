// The running daemon follows its configuration file: an editor's save (a new
// file renamed over the old one) and a write in place are reloaded, a
// deletion is undone; the controlling service gets the configuration each
// time.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/inotify_probe.h"

namespace {

constexpr char kConfigFile[] = "/sdcard/Tarvik/config.json";
constexpr char kCardConfig[] = "/storage/1234-5678/Tarvik/config.json";
constexpr uint32_t kInternalWatch = 0x608;
constexpr uint32_t kCardWatch = 0x600;
constexpr char kCountTwo[] = "\"Main log file count\", \"type\": \"int\", \"value\": \"2\"";
constexpr char kCountFive[] = "\"Main log file count\", \"type\": \"int\", \"value\": \"5\"";
constexpr char kCountTwelve[] = "\"Main log file count\", \"type\": \"int\", \"value\": \"12\"";

class WatchersE2eTest : public vdtest::DaemonE2eTest {
  protected:
    void SetUp() override {
        DaemonE2eTest::SetUp();
        vdtest::installPlugin(root_, "lib_vd_logcat.so");
        vdtest::writeFixtureScript(root_,
                                   "LogcatModule int Main log file count=2\n"
                                   "LogcatModule string Log Path=/sdcard/Tarvik/\n");
        setProperty("persist.sys.vd.debug_log", "true");
        // A card, found by the card watcher at start-up.
        ASSERT_NO_FATAL_FAILURE(insertCard("1234-5678"));
        boot();
        // Both watchers are armed once start-up is over.
        ASSERT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
                << daemon_->log();
        ASSERT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardWatch); }))
                << daemon_->log();
        ASSERT_TRUE(fileHolds(kConfigFile, kCountTwo)) << daemon_->log();
        // The card watcher's first save replaces the internal file too; once
        // the internal watcher follows it, nothing writes the file any more.
        ASSERT_TRUE(daemon_->waitForLog("ConfigObserver::EXT::boot::isExtSDcardFound"))
                << daemon_->log();
        ASSERT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
                << daemon_->log();
    }

    // The daemon rewrites its files in place, so a read may meet one half
    // written: await the content instead of reading once.
    bool fileHolds(const char* devicePath, const std::string& text) {
        return vdtest::eventually(
                [&] { return readFile(devicePath).find(text) != std::string::npos; });
    }
    bool watched(const std::string& devicePath, uint32_t mask) {
        return vdtest::isWatched(hostPath(devicePath), mask, daemon_->pid());
    }
    // True once the service received a document holding `text`.
    bool sentDocumentWith(const std::string& text) {
        for (const vdtest::PeerRequest& request : peer_.requests(vdcode::sendConfig)) {
            if (vdtest::RequestReader(request).charArray().find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::string edited() {
        std::string text = readFile(kConfigFile);
        text.replace(text.find(kCountTwo), strlen(kCountTwo), kCountFive);
        return text;
    }
    // Gives the service the daemon's own document with the count at five,
    // for the "config_set:" that follows.
    void offerCountFive() {
        command("config_get:");
        std::string changed = lastSentDocument();
        size_t at = changed.find(kCountTwo);
        ASSERT_NE(at, std::string::npos);
        changed.replace(at, strlen(kCountTwo), kCountFive);
        peer_.setConfig(changed);
    }
};

TEST_F(WatchersE2eTest, AnEditorsSaveIsReloadedMirroredAndSent) {
    writeFile("/sdcard/Tarvik/config.json.new", edited());
    ASSERT_EQ(::rename(hostPath("/sdcard/Tarvik/config.json.new").c_str(),
                       hostPath(kConfigFile).c_str()),
              0);

    ASSERT_TRUE(vdtest::eventually([&] { return sentDocumentWith(kCountFive); })) << daemon_->log();
    EXPECT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
            << "the new file is watched";
    EXPECT_TRUE(fileHolds(kConfigFile, kCountFive)) << daemon_->log();
    EXPECT_TRUE(fileHolds(kCardConfig, kCountFive)) << daemon_->log();
    EXPECT_TRUE(daemon_->running());
}

TEST_F(WatchersE2eTest, ADeletedFileIsRecreatedWatchedAndSent) {
    std::string before = readFile(kConfigFile);
    peer_.clearRequests();
    ASSERT_EQ(::unlink(hostPath(kConfigFile).c_str()), 0);

    ASSERT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
            << daemon_->log();
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, 1)) << daemon_->log();
    EXPECT_TRUE(sentDocumentWith(kCountTwo));
    EXPECT_TRUE(vdtest::eventually([&] { return readFile(kConfigFile) == before; }))
            << daemon_->log();
    EXPECT_NE(daemon_->log().find("ConfigObserver::INT::needs to reload the config file"),
              std::string::npos);
}

// A hand edit written in place ("cat > config.json", many editors) is
// reloaded like an editor's save, on a device that has not remembered a
// storage root yet: the edit is what the daemon keeps, mirrors and sends.
TEST_F(WatchersE2eTest, AnEditInPlaceIsReloadedMirroredAndSent) {
    ASSERT_EQ(property("persist.sys.vd.storage_path", "never written"), "never written");
    writeFile(kConfigFile, edited());

    ASSERT_TRUE(vdtest::eventually([&] { return sentDocumentWith(kCountFive); })) << daemon_->log();
    EXPECT_TRUE(fileHolds(kConfigFile, kCountFive)) << daemon_->log();
    EXPECT_TRUE(fileHolds(kCardConfig, kCountFive)) << daemon_->log();
    EXPECT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
            << daemon_->log();
    EXPECT_NE(daemon_->log().find("ConfigObserver::INT::needs to reload the config file"),
              std::string::npos);
    EXPECT_TRUE(daemon_->running());
}

// The daemon's own writes of its files do not look like deletions to
// either watcher: nothing is reloaded, and both watch the new files.
TEST_F(WatchersE2eTest, TheDaemonsOwnWritesAreNoDeletions) {
    ASSERT_NO_FATAL_FAILURE(offerCountFive());
    // The change sends its document, and the internal watcher, once it has
    // taken the write, sends one too; either may come first.
    size_t sends = peer_.count(vdcode::sendConfig);
    command("config_set:");
    ASSERT_TRUE(fileHolds(kConfigFile, kCountFive)) << daemon_->log();
    ASSERT_TRUE(fileHolds(kCardConfig, kCountFive)) << daemon_->log();
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, sends + 2)) << daemon_->log();
    EXPECT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
            << daemon_->log();
    EXPECT_TRUE(vdtest::eventually([&] { return watched(kCardConfig, kCardWatch); }))
            << daemon_->log();
    std::string log = daemon_->log();
    EXPECT_EQ(log.find("ConfigObserver::INT::needs to reload the config file"), std::string::npos);
    EXPECT_EQ(log.find("ConfigObserver::EXT::Config file deleted, recreating watcher"),
              std::string::npos);
    EXPECT_TRUE(daemon_->running());
}

// A hand edit written in place right after the daemon's own write, before
// the watcher has moved its watch to the new file, is kept, mirrored and
// sent like any other edit.
TEST_F(WatchersE2eTest, AnEditInPlaceRightAfterTheDaemonsWriteIsKept) {
    ASSERT_NO_FATAL_FAILURE(offerCountFive());
    command("config_set:");
    ASSERT_TRUE(fileHolds(kConfigFile, kCountFive)) << daemon_->log();
    std::string edit = readFile(kConfigFile);
    edit.replace(edit.find(kCountFive), strlen(kCountFive), kCountTwelve);
    writeFile(kConfigFile, edit);

    ASSERT_TRUE(vdtest::eventually([&] { return sentDocumentWith(kCountTwelve); }))
            << daemon_->log();
    EXPECT_TRUE(fileHolds(kConfigFile, kCountTwelve)) << daemon_->log();
    EXPECT_TRUE(fileHolds(kCardConfig, kCountTwelve)) << daemon_->log();
    EXPECT_TRUE(vdtest::eventually([&] { return watched(kConfigFile, kInternalWatch); }))
            << daemon_->log();
    command("config_get:");
    EXPECT_NE(lastSentDocument().find(kCountTwelve), std::string::npos) << daemon_->log();
    EXPECT_TRUE(daemon_->running());
}

// A FIFO put in the file's place is refused, never waited on: neither the
// watcher nor "refresh_config" holds the command thread or the lock.
TEST_F(WatchersE2eTest, AFifoAtTheFileHoldsNothing) {
    ASSERT_EQ(::unlink(hostPath(kConfigFile).c_str()), 0);
    ASSERT_EQ(::mkfifo(hostPath(kConfigFile).c_str(), 0666), 0);
    command("refresh_config");
    size_t sends = peer_.count(vdcode::sendConfig);
    command("config_get:");
    EXPECT_GT(peer_.count(vdcode::sendConfig), sends);
    EXPECT_NE(lastSentDocument().find(kCountTwo), std::string::npos);
    EXPECT_NE(daemon_->log().find("E vestrad: fileReader::refusing /sdcard/Tarvik/config.json: Not "
                                  "a regular file"),
              std::string::npos)
            << daemon_->log();
    EXPECT_TRUE(daemon_->running());
}

}  // namespace
