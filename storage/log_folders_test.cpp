
#include <gtest/gtest.h>

#include "storage/log_folders.h"
#include "tests/support/device_root_fixture.h"

namespace {

class LogFolders : public vdtest::DeviceRootTest {};

TEST_F(LogFolders, NormalModeOnInternalStorage) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    struct Case {
        const char* module;
        const char* expected;
    } cases[] = {
            {"ANRModule", "/sdcard/Tarvik/anr/"},
            {"BTSnoopLogModule", "/sdcard/Tarvik/btsnooplog/"},
            {"LTSModule", "/sdcard/Tarvik/TarvikLTS/"},
            {"QxdmModule", "/sdcard/Tarvik/qxdm/logs/"},
            {"qxdmmodule", "/sdcard/Tarvik/qxdm/logs/"},
            {"QXDMMODULE", "/sdcard/Tarvik/qxdm/logs/"},
            {"RamoopsModule", "/sdcard/Tarvik/ramoops/"},
            {"RecoveryModule", "/sdcard/Tarvik/recovery/"},
            {"SnapshotModule", "/sdcard/Tarvik/snapshots/"},
            {"MemoryModule", "/sdcard/Tarvik/memory/"},
            {"TCPDumpModule", "/sdcard/Tarvik/tcpdump/"},
            {"TombstoneModule", "/sdcard/Tarvik/tombstone/"},
            {"LogcatModule", "/sdcard/Tarvik/"},
            {"SnapshotModule2", "/sdcard/Tarvik/"},
            {"", "/sdcard/Tarvik/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(returnCorrectedLogPath(service_, c.module), c.expected) << c.module;
    // Nothing below the mode folder is created.
    EXPECT_FALSE(exists("/sdcard/Tarvik/snapshots"));
}

TEST_F(LogFolders, SecureModeOnACard) {
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    setProperty("vold.sdcard.state", "encrypted");
    insertCard();
    EXPECT_EQ(returnCorrectedLogPath(service_, "SnapshotModule"),
              "/storage/1A2B-3C4D/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/"
              "snapshots/");
    EXPECT_EQ(returnCorrectedLogPath(service_, "KernelModule"),
              "/storage/1A2B-3C4D/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/");
}

}  // namespace
