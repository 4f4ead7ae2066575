#include <gtest/gtest.h>

#include "logging/debug_singleton.h"
#include "storage/secure_mode.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

class SecureMode : public vdtest::DeviceRootTest {};

TEST_F(SecureMode, RememberedCopeAnswerWinsWithoutAsking) {
    setProperty("persist.sys.vd.zq_cope_mode_prop", "true");
    setProperty("persist.sys.vd.secure_mode", "false");
    setProperty("ro.build.version.sdk", "30");
    EXPECT_TRUE(isTarvikSecureModeEnabled(service_));
    EXPECT_EQ(property("persist.sys.vd.zq_cope_mode_prop"), "true");
    EXPECT_EQ(property("persist.sys.vd.secure_mode"), "false");
    // The service was never asked (asking it would log the missing handle).
    EXPECT_EQ(logText().find("Failed to obtain a handle"), std::string::npos);
}

TEST_F(SecureMode, DecisionWithoutCopeMode) {
    struct Case {
        const char* apiLevel;    // null: unset
        const char* secureProp;  // null: unset
        bool expected;
        const char* secureAfter;  // "" : still unset
    } cases[] = {
            {"34", nullptr, false, ""},    {"35", nullptr, true, "true"},
            {"36", "false", true, "true"}, {"34", "true", true, "true"},
            {"34", "TRUE", false, "TRUE"}, {nullptr, nullptr, false, ""},
    };
    for (const Case& c : cases) {
        vdtest::removeTree(hostPath("/dev/__properties__"));
        if (c.apiLevel != nullptr)
            setProperty("ro.build.version.sdk", c.apiLevel);
        if (c.secureProp != nullptr)
            setProperty("persist.sys.vd.secure_mode", c.secureProp);
        EXPECT_EQ(isTarvikSecureModeEnabled(service_), c.expected)
                << (c.apiLevel ? c.apiLevel : "-");
        EXPECT_EQ(property("persist.sys.vd.zq_cope_mode_prop"), "false");
        EXPECT_EQ(property("persist.sys.vd.secure_mode"), c.secureAfter);
    }
}

TEST_F(SecureMode, UnreachableServiceCountsAsNoCopeMode) {
    setProperty("ro.build.version.sdk", "34");
    setProperty("persist.sys.vd.zq_cope_mode_prop", "false");
    EXPECT_FALSE(isTarvikSecureModeEnabled(service_));
    EXPECT_NE(logText().find("Failed to obtain a handle on vd_service"), std::string::npos);
}

TEST_F(SecureMode, CardEncryptionIsTheExactWord) {
    // The lines looked up below are debug lines.
    debugSingleton::getInstance().debugLog = true;
    EXPECT_FALSE(secureModeExternalSDCardEncryptCheck());
    EXPECT_NE(logText().find("external sdcard ecrypt check == 0"), std::string::npos);
    // Near misses: another case, a trailing space, a longer word that contains the right one, and
    // the empty value.
    for (const char* state : {"Encrypted", "encrypted ", "unencrypted", ""}) {
        setProperty("vold.sdcard.state", state);
        EXPECT_FALSE(secureModeExternalSDCardEncryptCheck()) << state;
    }
    setProperty("vold.sdcard.state", "encrypted");
    EXPECT_TRUE(secureModeExternalSDCardEncryptCheck());
    EXPECT_NE(logText().find("external sdcard ecrypt check == 1"), std::string::npos);
}

TEST_F(SecureMode, SecureBackupArchiveNames) {
    // The match covers the whole name, so a leading folder or a trailing ".bak" fails.
    // "SecureBackup.zip" passes with nothing between its two parts, and "SecureBackupXzip" shows
    // that the dot is a literal one.
    struct Case {
        const char* name;
        bool expected;
    } cases[] = {
            {"SecureBackup_20240131_235959.zip", true},
            {"SecureBackup.zip", true},
            {"SecureBackup.zip.bak", false},
            {"secureBackup_1.zip", false},
            {"/sdcard/Tarvik/SecureBackup_1.zip", false},
            {"SecureBackup_1.ZIP", false},
            {"SecureBackupXzip", false},
            {"Backup_1.zip", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSecureBackupFilePresent(c.name), c.expected) << c.name;
}

}  // namespace

namespace {

class SecureModeWithService : public vdtest::DeviceRootTest {
  protected:
    vdtest::FakePeer peer;
};

TEST_F(SecureModeWithService, CopeDeviceIsRememberedAfterTheFirstCall) {
    ASSERT_TRUE(peer.start());
    setProperty("ro.build.version.sdk", "34");
    peer.setOrgOwnedDevice("true");
    EXPECT_TRUE(isTarvikSecureModeEnabled(service_));
    EXPECT_EQ(property("persist.sys.vd.secure_mode"), "true");
    EXPECT_EQ(property("persist.sys.vd.zq_cope_mode_prop"), "true");
    EXPECT_EQ(peer.count(vdcode::isOrgOwnedDevice), 1u);

    // Later calls answer from the property without asking.
    peer.setOrgOwnedDevice("false");
    setProperty("persist.sys.vd.secure_mode", "false");
    EXPECT_TRUE(isTarvikSecureModeEnabled(service_));
    EXPECT_EQ(peer.count(vdcode::isOrgOwnedDevice), 1u);
}

TEST_F(SecureModeWithService, DeviceThatIsNoLongerCopeIsAskedEveryTime) {
    ASSERT_TRUE(peer.start());
    setProperty("ro.build.version.sdk", "34");
    setProperty("persist.sys.vd.zq_cope_mode_prop", "false");
    EXPECT_FALSE(isTarvikSecureModeEnabled(service_));
    EXPECT_FALSE(isTarvikSecureModeEnabled(service_));
    EXPECT_EQ(peer.count(vdcode::isOrgOwnedDevice), 2u);
    EXPECT_EQ(property("persist.sys.vd.secure_mode"), "");
}

}  // namespace
