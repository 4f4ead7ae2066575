#include "config/secure_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/device_root_fixture.h"

namespace {

const std::string kSecureConfig =
        "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/config.json";

class SecureCopy : public vdtest::DeviceRootTest {};

TEST_F(SecureCopy, CopyToTheSecureFolderAlwaysAnswersTrue) {
    // In secure mode, resolving the root creates the secure folder.
    setProperty("persist.sys.vd.storage_path", "/sdcard/");
    setProperty("ro.build.version.sdk", "35");
    writeFile("/sdcard/Tarvik/config.json", "{\"a\":1}");
    EXPECT_TRUE(copyConfigFileToSecurePath(service_, " /sdcard/Tarvik/config.json\n"));
    EXPECT_EQ(readFile(kSecureConfig), "{\"a\":1}");
    EXPECT_TRUE(logHas("copyConfigFileToSecurePath::isCopied 1"));

    EXPECT_TRUE(copyConfigFileToSecurePath(service_, "/sdcard/Tarvik/missing.json"));
    EXPECT_TRUE(logHas("copyConfigFileToSecurePath::isCopied 0"));
    EXPECT_EQ(readFile(kSecureConfig), "{\"a\":1}");
}

}  // namespace
