// The backup password file: used only when nobody else may read or change it.
#include "control/service/password_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/device_root_fixture.h"

namespace {

class PasswordFileTest : public vdtest::DeviceRootTest {};

const char kFile[] = "/data/vd_service/backup_password";

// The accepted rows cover both line ends and a mode narrower than 0600. The refused ones open the
// file to the group or to others, or hold nothing before the line end.
TEST_F(PasswordFileTest, OnlyAPrivateRegularFileIsRead) {
    struct Case {
        mode_t mode;
        const char* content;
        const char* password;  // null: refused
        const char* reason;
    } cases[] = {
            {0600, "pw-1\n", "pw-1", ""},       {0400, "pw 2\r\nignored", "pw 2", ""},
            {0640, "pw", nullptr, "mode 0640"}, {0604, "pw", nullptr, "mode 0604"},
            {0660, "pw", nullptr, "chmod 600"}, {0600, "\n", nullptr, "empty"},
    };
    for (const Case& c : cases) {
        writeFile(kFile, c.content);
        // The mode is set explicitly, so the umask of the test run has no say in it.
        ASSERT_EQ(chmod(hostPath(kFile).c_str(), c.mode), 0);
        // This marker shows that a refused file leaves the caller's string untouched.
        std::string password = "before", error;
        bool ok = vdservice::readPasswordFile(kFile, password, error);
        EXPECT_EQ(ok, c.password != nullptr) << c.content << " " << error;
        if (ok) {
            EXPECT_EQ(password, c.password);
        } else {
            EXPECT_EQ(password, "before");
            // Matching a fragment of the message proves that the file was refused for the expected
            // reason and not by an earlier check.
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

TEST_F(PasswordFileTest, LinksFoldersAndMissingFilesAreRefused) {
    std::string error, password;
    EXPECT_FALSE(vdservice::readPasswordFile(kFile, password, error));
    writeFile("/data/elsewhere", "pw");
    ASSERT_EQ(chmod(hostPath("/data/elsewhere").c_str(), 0600), 0);
    makeDirs("/data/vd_service");
    ASSERT_EQ(symlink(hostPath("/data/elsewhere").c_str(), hostPath(kFile).c_str()), 0);
    EXPECT_FALSE(vdservice::readPasswordFile(kFile, password, error));
    ::unlink(hostPath(kFile).c_str());
    makeDirs(kFile);
    EXPECT_FALSE(vdservice::readPasswordFile(kFile, password, error));
    EXPECT_TRUE(password.empty());
    // A path stored with a ".." part is refused for what it is.
    EXPECT_FALSE(vdservice::readPasswordFile("/data/vd_service/../elsewhere", password, error));
    EXPECT_EQ(error,
              "the password file's path /data/vd_service/../elsewhere is refused: it has a \"..\" "
              "part");
}

TEST_F(PasswordFileTest, AMissingFileIsCreatedPrivateAndAnExistingOneKept) {
    std::string error, first, second;
    ASSERT_TRUE(vdservice::createPasswordFileIfMissing(kFile, error)) << error;
    struct stat st;
    ASSERT_EQ(stat(hostPath(kFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(vdservice::readPasswordFile(kFile, first, error)) << error;
    // The generated password has 24 characters; the test asks for 20 so that the exact length
    // stays free to change.
    EXPECT_GE(first.size(), 20u);
    ASSERT_TRUE(vdservice::createPasswordFileIfMissing(kFile, error));
    ASSERT_TRUE(vdservice::readPasswordFile(kFile, second, error));
    // Equal passwords show that the second call did not generate a new one.
    EXPECT_EQ(first, second);
}

}  // namespace
