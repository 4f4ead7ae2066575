#include "storage/storage_root.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/files.h"
#include "tests/support/device_root_fixture.h"

namespace {

constexpr char kSecure[] = "Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";

class ResolveStorageRootTest : public vdtest::DeviceRootTest {
  protected:
};

// The resolution names the roots whose other-mode logs are due and removes
// nothing; which roots those are follows the choice.
TEST_F(ResolveStorageRootTest, NamesTheRootsToCleanAndRemovesNothing) {
    struct Case {
        const char* what;
        const char* storagePath;  // null: unset
        bool card;
        bool cardRefusesTheFolder;
        const char* root;
        std::vector<std::string> cleanRoots;
    } cases[] = {
            {"nothing remembered", nullptr, false, false, "/sdcard/", {}},
            {"internal storage", "/sdcard/", false, false, "/sdcard/", {"/sdcard/"}},
            {"a card", "/sdcard/", true, false, "/storage/1A2B-3C4D/", {"/storage/1A2B-3C4D/"}},
            {"a card without its folder",
             "/sdcard/",
             true,
             true,
             "/sdcard/",
             {"/storage/1A2B-3C4D/", "/sdcard/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::removeTree(root_);
        DeviceRootTest::SetUp();
        if (c.storagePath != nullptr)
            setProperty("persist.sys.vd.storage_path", c.storagePath);
        if (c.card)
            insertCard();
        if (c.cardRefusesTheFolder)
            host::testing::failCall(host::FileOp::Mkdir, "/storage/1A2B-3C4D/Tarvik", EIO);
        writeFile(std::string("/sdcard/") + kSecure + "old.log", "x");
        writeFile("/sdcard/Tarvik/SecureBackup_1.zip", "zip");

        StorageRoot resolved = resolveStorageRoot(service_);
        host::testing::clearFaults();
        EXPECT_EQ(resolved.root, c.root);
        EXPECT_FALSE(resolved.secure);
        EXPECT_EQ(resolved.cleanRoots, c.cleanRoots);
        EXPECT_TRUE(exists(std::string("/sdcard/") + kSecure + "old.log"));
        EXPECT_TRUE(exists("/sdcard/Tarvik/SecureBackup_1.zip"));
    }
}

}  // namespace
