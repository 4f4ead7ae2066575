/*
 * Checks the work-profile helpers on a device root with no service to reach, then the copy into
 * the secure folder. The copy's return value says nothing about its success, so the tests judge it
 * by the log line and the file's content.
 */
#include "watchers/work_profile.h"

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

const std::string kSecureConfig =
        "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/config.json";

class WorkProfile : public vdtest::DeviceRootTest {
  protected:
    bool logHas(const std::string& text) { return logText().find(text) != std::string::npos; }
};

TEST_F(WorkProfile, WithoutServiceNothingIsGrantedOrFound) {
    EXPECT_EQ(isPermissionGrantedToDeployConfig(), -1);
    EXPECT_TRUE(logHas("Failed to obtain a handle on vd_service"));
    EXPECT_EQ(getCopeModeWorkProfilePath(), "");
    EXPECT_TRUE(logHas("getCopeModeWorkProfilePath()::Failed to obtain a handle on vd_service"));
    updateValidUserStatus(true);  // nothing to report to; must not fail
    // Sending the status does not touch this global, even when true is passed.
    EXPECT_FALSE(validUserFlag);
}

TEST_F(WorkProfile, CopyToTheSecureFolderAlwaysAnswersTrue) {
    // In secure mode, resolving the root creates the secure folder.
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    writeFile("/sdcard/Tarvik/config.json", "{\"a\":1}");
    // The leading space and the line feed have to be trimmed, or the source would not be found.
    EXPECT_TRUE(copyConfigFileToSecurePath(" /sdcard/Tarvik/config.json\n"));
    EXPECT_EQ(readFile(kSecureConfig), "{\"a\":1}");
    EXPECT_TRUE(logHas("copyConfigFileToSecurePath::isCopied 1"));

    EXPECT_TRUE(copyConfigFileToSecurePath("/sdcard/Tarvik/missing.json"));
    EXPECT_TRUE(logHas("copyConfigFileToSecurePath::isCopied 0"));
    // The failed copy leaves the earlier content in place.
    EXPECT_EQ(readFile(kSecureConfig), "{\"a\":1}");
}

}  // namespace
