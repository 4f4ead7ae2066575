#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "host/properties.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "storage/storage_root.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

constexpr char kSecure[] = "Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";

class StorageRootTest : public vdtest::DeviceRootTest {
  protected:
    // Secure mode from its property, on a level where normal logs are
    // still cleaned.
    void secureMode() {
        setProperty("ro.build.version.sdk", "34");
        setProperty("persist.sys.vd.secure_mode", "true");
    }
    // What an operation that stands for a change of root or mode does first:
    // the resolution, then the clean-up it calls for.
    std::string rootAfterCleanUp() {
        StorageRoot storage = resolveStorageRoot(service_);
        removeOtherModeLogs(service_, storage);
        return storage.root;
    }
    bool isDir(const std::string& devicePath) {
        struct stat st;
        return ::stat(hostPath(devicePath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

struct RootCase {
    const char* name;
    const char* storagePath;  // null: unset
    const char* card;         // null: no card folder
    const char* internalSd;   // null: unset
    bool secure;
    bool encrypted;
    const char* expected;
    const char* propertyAfter;  // "": unset
    std::vector<const char*> created;
    std::vector<const char*> notCreated;
};

// Test names already say which case runs; print only the name.
void PrintTo(const RootCase& c, std::ostream* os) {
    *os << c.name;
}

class RootResolution : public StorageRootTest, public ::testing::WithParamInterface<RootCase> {};

TEST_P(RootResolution, ChoosesTheRoot) {
    const RootCase& c = GetParam();
    if (c.storagePath != nullptr)
        setProperty("persist.sys.vd.storage_path", c.storagePath);
    if (c.card != nullptr)
        insertCard(c.card);
    if (c.internalSd != nullptr)
        setProperty("persist.sys.vd.internal_sd", c.internalSd);
    if (c.secure)
        secureMode();
    if (c.encrypted)
        setProperty("vold.sdcard.state", "encrypted");

    EXPECT_EQ(rootAfterCleanUp(), c.expected);
    EXPECT_EQ(property("persist.sys.vd.storage_path"), c.propertyAfter);
    for (const char* folder : c.created)
        EXPECT_TRUE(isDir(folder)) << folder;
    for (const char* folder : c.notCreated)
        EXPECT_FALSE(exists(folder)) << folder;
}

const std::string kSdSecure = std::string("/sdcard/") + kSecure;
const std::string kCardSecure = std::string("/storage/1A2B-3C4D/") + kSecure;

INSTANTIATE_TEST_SUITE_P(
        Cases, RootResolution,
        ::testing::Values(RootCase{"UnsetPropertyCreatesNothing",
                                   nullptr,
                                   "1A2B-3C4D",
                                   nullptr,
                                   false,
                                   false,
                                   "/sdcard/",
                                   "",
                                   {},
                                   {"/sdcard/Tarvik", "/storage/1A2B-3C4D/Tarvik"}},
                          RootCase{"PathOutsideStorageIsRewritten",
                                   "/data/logs/",
                                   nullptr,
                                   nullptr,
                                   false,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {"/sdcard/Tarvik"},
                                   {}},
                          RootCase{"PathWithoutItsSlashIsRewritten",
                                   "/sdcard",
                                   nullptr,
                                   nullptr,
                                   false,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {"/sdcard/Tarvik"},
                                   {}},
                          RootCase{"WritableCard",
                                   "/sdcard/",
                                   "1A2B-3C4D",
                                   nullptr,
                                   false,
                                   false,
                                   "/storage/1A2B-3C4D/",
                                   "/storage/1A2B-3C4D/",
                                   {"/storage/1A2B-3C4D/Tarvik"},
                                   {}},
                          RootCase{"WritableCardInMixedCase",
                                   "/sdcard/",
                                   "abcd-EF01",
                                   "0",
                                   false,
                                   false,
                                   "/storage/abcd-EF01/",
                                   "/storage/abcd-EF01/",
                                   {"/storage/abcd-EF01/Tarvik"},
                                   {}},
                          RootCase{"TooLongVolumeNameIsNoCard",
                                   "/sdcard/",
                                   "ABCD-12345",
                                   nullptr,
                                   false,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {"/sdcard/Tarvik"},
                                   {"/storage/ABCD-12345/Tarvik"}},
                          RootCase{"EmulatedIsNoCard",
                                   "/sdcard/",
                                   "emulated",
                                   nullptr,
                                   false,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {"/sdcard/Tarvik"},
                                   {"/storage/emulated/Tarvik"}},
                          RootCase{"InternalOnly",
                                   "/storage/1A2B-3C4D/",
                                   "1A2B-3C4D",
                                   "true",
                                   false,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {"/sdcard/Tarvik"},
                                   {"/storage/1A2B-3C4D/Tarvik"}},
                          RootCase{"SecureWithUnencryptedCard",
                                   "/storage/1A2B-3C4D/",
                                   "1A2B-3C4D",
                                   nullptr,
                                   true,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {kSdSecure.c_str()},
                                   {kCardSecure.c_str(), "/sdcard/Tarvik"}},
                          RootCase{"SecureWithEncryptedCard",
                                   "/sdcard/",
                                   "1A2B-3C4D",
                                   nullptr,
                                   true,
                                   true,
                                   "/storage/1A2B-3C4D/",
                                   "/storage/1A2B-3C4D/",
                                   {kCardSecure.c_str()},
                                   {"/storage/1A2B-3C4D/Tarvik"}},
                          RootCase{"RememberedCardIsKeptWhenTheCardIsGone",
                                   "/storage/1A2B-3C4D/",
                                   nullptr,
                                   nullptr,
                                   false,
                                   false,
                                   "/storage/1A2B-3C4D/",
                                   "/storage/1A2B-3C4D/",
                                   {"/sdcard/Tarvik"},
                                   {"/storage/1A2B-3C4D"}},
                          RootCase{"RememberedRootAlwaysEndsInASlash",
                                   "/storage/1A2B-3C4D",
                                   nullptr,
                                   nullptr,
                                   false,
                                   false,
                                   "/storage/1A2B-3C4D/",
                                   "/storage/1A2B-3C4D",
                                   {"/sdcard/Tarvik"},
                                   {}},
                          RootCase{"RememberedRootThatClimbsOutIsRefused",
                                   "/storage/../data/",
                                   nullptr,
                                   nullptr,
                                   false,
                                   false,
                                   "/sdcard/",
                                   "/sdcard/",
                                   {"/sdcard/Tarvik"},
                                   {"/data/Tarvik"}}),
        [](const ::testing::TestParamInfo<RootCase>& info) { return info.param.name; });

TEST_F(StorageRootTest, CardThatCannotTakeTheModeFolderFallsBackToInternal) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    insertCard("1A2B-3C4D");
    host::testing::failCall(host::FileOp::Mkdir, "/storage/1A2B-3C4D/Tarvik", EIO);
    EXPECT_EQ(rootAfterCleanUp(), "/sdcard/");
    EXPECT_EQ(property("persist.sys.vd.storage_path"), "/sdcard/");
    EXPECT_TRUE(isDir("/sdcard/Tarvik"));
}

TEST_F(StorageRootTest, NoUsableInternalFolderGivesTheInternalRoot) {
    setProperty("persist.sys.vd.storage_path", "/storage/1A2B-3C4D/");
    host::testing::failCall(host::FileOp::Mkdir, "/sdcard/Tarvik", EROFS);
    EXPECT_EQ(rootAfterCleanUp(), "/sdcard/");
    EXPECT_EQ(property("persist.sys.vd.storage_path"), "/storage/1A2B-3C4D/");
}

TEST_F(StorageRootTest, NormalModeRemovesSecureLogsOnBothStorages) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    insertCard("1A2B-3C4D");
    writeFile("/storage/1A2B-3C4D/" + std::string(kSecure) + "qxdm/a.qmdl", "x");
    writeFile("/sdcard/" + std::string(kSecure) + "b.txt", "x");
    writeFile("/sdcard/Tarvik/SecureBackup_20240131_235959.zip", "zip");
    writeFile("/storage/1A2B-3C4D/Tarvik/SecureBackup_1.zip", "zip");
    writeFile("/sdcard/Tarvik/main.txt", "log");
    writeFile("/storage/1A2B-3C4D/Tarvik/main.txt", "log");

    EXPECT_EQ(rootAfterCleanUp(), "/storage/1A2B-3C4D/");
    EXPECT_FALSE(exists("/storage/1A2B-3C4D/" + std::string(kSecure)));
    EXPECT_FALSE(exists("/sdcard/" + std::string(kSecure)));
    EXPECT_FALSE(exists("/sdcard/Tarvik/SecureBackup_20240131_235959.zip"));
    EXPECT_FALSE(exists("/storage/1A2B-3C4D/Tarvik/SecureBackup_1.zip"));
    EXPECT_TRUE(exists("/sdcard/Tarvik/main.txt"));
    EXPECT_TRUE(exists("/storage/1A2B-3C4D/Tarvik/main.txt"));
}

TEST_F(StorageRootTest, SecureModeRemovesNormalLogsButKeepsConfiguration) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    secureMode();
    writeFile("/sdcard/Tarvik/config.json", "{}");
    writeFile("/sdcard/Tarvik/ZqInfo.txt", "info");
    writeFile("/sdcard/Tarvik/SecureBackup_1.zip", "zip");
    writeFile("/sdcard/Tarvik/logs/main.txt", "log");
    writeFile("/sdcard/Tarvik/kernel.txt", "log");

    EXPECT_EQ(rootAfterCleanUp(), "/sdcard/");
    EXPECT_TRUE(exists("/sdcard/Tarvik/config.json"));
    EXPECT_TRUE(exists("/sdcard/Tarvik/ZqInfo.txt"));
    EXPECT_TRUE(exists("/sdcard/Tarvik/SecureBackup_1.zip"));
    EXPECT_FALSE(exists("/sdcard/Tarvik/logs"));
    EXPECT_FALSE(exists("/sdcard/Tarvik/kernel.txt"));
    EXPECT_TRUE(isDir("/sdcard/" + std::string(kSecure)));
}

TEST_F(StorageRootTest, InternalLoggingFlagIsTheExactWord) {
    EXPECT_FALSE(isInternalSDcardLoggingEnabled());
    setProperty("persist.sys.vd.internal_sd", "TRUE");
    EXPECT_FALSE(isInternalSDcardLoggingEnabled());
    setProperty("persist.sys.vd.internal_sd", "true");
    setProperty("persist.sys.vd.storage_path", "/storage/1A2B-3C4D/");
    EXPECT_TRUE(isInternalSDcardLoggingEnabled());
    // A test of the flag leaves the remembered root alone.
    EXPECT_EQ(property("persist.sys.vd.storage_path"), "/storage/1A2B-3C4D/");
}

TEST_F(StorageRootTest, ConcurrentCallersNeverSeeAHalfWrittenRoot) {
    makeDirs("/sdcard/Tarvik");
    const std::string card = "/storage/1A2B-3C4D-with-a-much-longer-name-than-usual/";
    setProperty("persist.sys.vd.storage_path", card);
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        for (int i = 0; !done; ++i) {
            property_set("persist.sys.vd.storage_path", i % 2 ? card.c_str() : "/sdcard/");
            isInternalSDcardLoggingEnabled();
        }
    });
    std::vector<std::thread> callers;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                std::string root = rootAfterCleanUp();
                if (root != "/sdcard/" && root != card)
                    ++bad;
            }
        });
    }
    for (std::thread& t : callers)
        t.join();
    done = true;
    flipper.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

class StorageRootWithService : public StorageRootTest {
  protected:
    void SetUp() override {
        StorageRootTest::SetUp();
        ASSERT_TRUE(peer.start());
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
    }
    vdtest::FakePeer peer;
};

TEST_F(StorageRootWithService, ServiceDecidesWhetherACardIsPresent) {
    // A folder the scan would take is ignored when the service says no card.
    insertCard("1A2B-3C4D");
    peer.setSDcardPresent(0);
    peer.setSDcardPath("/storage/1A2B-3C4D/");
    EXPECT_EQ(rootAfterCleanUp(), "/sdcard/");
    EXPECT_FALSE(exists("/storage/1A2B-3C4D/Tarvik"));

    // The service's card needs no group bits, only a mode folder.
    insertCard("9F9F-0000", 0700);
    peer.setSDcardPresent(1);
    peer.setSDcardPath("/storage/9F9F-0000/");
    EXPECT_EQ(rootAfterCleanUp(), "/storage/9F9F-0000/");
    EXPECT_EQ(property("persist.sys.vd.storage_path"), "/storage/9F9F-0000/");
    EXPECT_TRUE(isDir("/storage/9F9F-0000/Tarvik"));
}

TEST_F(StorageRootWithService, CardRootsFromTheServiceAreChecked) {
    insertCard("1A2B-3C4D");
    const std::string longest = "/storage/" + std::string(127 - 10, 'a') + "/";
    const std::string tooLong = "/storage/" + std::string(127 - 9, 'a') + "/";
    // A 60 KB answer: checked for its length before anything scans it.
    const std::string huge = "/storage/" + std::string(30000, 'a') + "/";
    struct Case {
        std::string path;
        std::string expected;
    } cases[] = {
            {"/storage/1A2B-3C4D", "/storage/1A2B-3C4D/"},  // the slash is added
            {"/storage/1A2B-3C4D/../../data/", "/sdcard/"},
            {"/storage/../sdcard/", "/sdcard/"},
            {tooLong, "/sdcard/"},
            {huge, "/sdcard/"},
            {"/storage/1A2B-3C4D/\n", "/sdcard/"},
            {longest, longest},
            {"", "/sdcard/"},
            {"/mnt/media_rw/1A2B-3C4D/", "/sdcard/"},
    };
    peer.setSDcardPresent(1);
    for (const Case& c : cases) {
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        peer.setSDcardPath(c.path);
        EXPECT_EQ(rootAfterCleanUp(), c.expected) << c.path;
    }
    EXPECT_FALSE(exists("/data/Tarvik"));
    EXPECT_FALSE(exists("/storage/" + std::string(127 - 9, 'a')));
    EXPECT_TRUE(isDir(longest + "Tarvik"));

    // A root longer than a property value is used but not remembered.
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    peer.setSDcardPath(longest);
    EXPECT_EQ(rootAfterCleanUp(), longest);
    EXPECT_EQ(property("persist.sys.vd.storage_path"), "/sdcard/");
}

TEST_F(StorageRootWithService, InternalRootCleansTheServiceCard) {
    insertCard("1A2B-3C4D");
    peer.setSDcardPresent(1);
    peer.setSDcardPath("/storage/1A2B-3C4D/");
    setProperty("persist.sys.vd.internal_sd", "true");
    writeFile("/storage/1A2B-3C4D/" + std::string(kSecure) + "a.txt", "x");
    writeFile("/storage/1A2B-3C4D/Tarvik/SecureBackup_1.zip", "zip");
    EXPECT_EQ(rootAfterCleanUp(), "/sdcard/");
    EXPECT_FALSE(exists("/storage/1A2B-3C4D/" + std::string(kSecure)));
    EXPECT_FALSE(exists("/storage/1A2B-3C4D/Tarvik/SecureBackup_1.zip"));
}

}  // namespace
