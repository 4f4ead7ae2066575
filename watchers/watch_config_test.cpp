// The one-shot refresh and the permission-aware re-read.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/log_order.h"
#include "tests/support/watcher_fixture.h"
#include "watchers/watch_config.h"

using namespace vdtest;

namespace {

class WatchConfigTest : public WatcherTest {
  protected:
    // The search text is literal JSON, spacing included, so it matches only while document() holds
    // Count with the value 1. withCount("7") gives the same document with 7 in that place.
    std::string withCount(const std::string& count) {
        return vdtest::replaced(document(), "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                                "\"Count\", \"type\": \"int\", \"value\": \"" + count + "\"");
    }
};

TEST_F(WatchConfigTest, AFilePresentIsReadAgain) {
    writeFile(kInternal, withCount("7"));
    watchConfig(store_);
    EXPECT_EQ(value("Mod", "Count"), "7");
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(), {"watchConfig :BEGIN", "path: /sdcard/, external: -1, prevConfigPresent: 0",
                        "config - file replaced/added",
                        "loadConfigFile ::BEGIN::path == /sdcard/Tarvik/config.json",
                        "updateValidUserStatus() :BEGIN", "watchConfig :END"}));
    ASSERT_TRUE(peer.waitForRequest(vdcode::updateValidUserStatus, 1));
    EXPECT_EQ(vdtest::RequestReader(peer.lastRequest(vdcode::updateValidUserStatus)).int32(), 0);
}

TEST_F(WatchConfigTest, AMissingFileIsWrittenAnewFromTheCurrentConfiguration) {
    ASSERT_EQ(::unlink(hostPath(kInternal).c_str()), 0);
    watchConfig(store_);
    EXPECT_EQ(readFile(kInternal), document());
    EXPECT_TRUE(logHas("config - file not present"));
    EXPECT_FALSE(logHas("watchConfig :END"));
    EXPECT_TRUE(gate->pauses() ==
                std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(100)})
            << "a second look after 100 ms";
    ASSERT_TRUE(peer.waitForRequest(vdcode::sendConfig, 1));
    EXPECT_EQ(sentConfigs().back(), document());
}

TEST_F(WatchConfigTest, SecureModeMakesTheSecureAndWorkProfileFoldersAndHonoursThePermission) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    peer.setCopeModeUserID("10");
    for (int permission : {0, 1}) {
        SCOPED_TRACE(permission);
        peer.setUserValidToDeploy(permission);
        vdtest::removeTree(hostPath("/sdcard/Android"));
        vdtest::removeTree(hostPath("/mnt/user"));
        writeFile(kInternal, withCount(permission == 0 ? "3" : "4"));
        watchConfig(store_);
        EXPECT_TRUE(exists("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data"));
        EXPECT_TRUE(exists("/mnt/user/10/emulated/10/Tarvik"));
        // Without permission the file is left unread.
        EXPECT_EQ(value("Mod", "Count"), permission == 0 ? "1" : "4");
    }
    EXPECT_EQ(logCount("watchConfig :END"), 2);
}

TEST_F(WatchConfigTest, RefreshReadsTheFileUnlessThePermissionIsAskedForAndRefused) {
    struct Case {
        bool check;
        int permission;
        bool reads;
    } cases[] = {{false, 0, true}, {true, 1, true}, {true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "check " << c.check << " permission " << c.permission);
        setValue("Mod", "Count", "1");
        peer.setUserValidToDeploy(c.permission);
        writeFile(kCardConfig, withCount("9"));
        refreshConfigFile(store_, c.check, kCardConfig);
        if (c.reads) {
            EXPECT_EQ(value("Mod", "Count"), "9");
        } else {
            // The file gets the current configuration instead.
            EXPECT_EQ(value("Mod", "Count"), "1");
            EXPECT_EQ(readFile(kCardConfig), document());
        }
    }
    EXPECT_TRUE(logHas("updateConfigDefault::isConfigUpdated == 1"));
}

}  // namespace
