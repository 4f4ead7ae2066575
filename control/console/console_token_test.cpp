// The console's token: random, and kept in a file only this user can read.
#include "control/console/console_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/device_root_fixture.h"

namespace {

class ConsoleTokenTest : public vdtest::DeviceRootTest {};

TEST_F(ConsoleTokenTest, TokensAreLongRandomAndDifferent) {
    std::string error;
    std::string a = vdconsole::newToken(error);
    std::string b = vdconsole::newToken(error);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
    EXPECT_TRUE(vdconsole::sameToken(a, a));
    // Equal length gets this pair past the size check, so the byte comparison decides.
    EXPECT_FALSE(vdconsole::sameToken(b, a));
    // An empty token matches nothing, not even an empty text: a service without a token lets
    // nobody in.
    EXPECT_FALSE(vdconsole::sameToken("", ""));
}

TEST_F(ConsoleTokenTest, TheFileIsPrivateAndALinkInItsPlaceIsReplacedNotFollowed) {
    makeDirs("/data/vd_service");
    writeFile("/elsewhere", "keep me");
    // symlink is called directly, so both ends need their host paths.
    ASSERT_EQ(symlink(hostPath("/elsewhere").c_str(),
                      hostPath("/data/vd_service/console_token").c_str()),
              0);
    std::string error;
    ASSERT_TRUE(vdconsole::writeTokenFile(vdconsole::kTokenFile, "abc", error)) << error;
    struct stat st;
    // lstat looks at the name itself. stat would follow a link left in place and report the
    // regular file behind it.
    ASSERT_EQ(lstat(hostPath(vdconsole::kTokenFile).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(vdconsole::kTokenFile), "abc\n");
    EXPECT_EQ(readFile("/elsewhere"), "keep me");

    // A new start replaces the token.
    ASSERT_TRUE(vdconsole::writeTokenFile(vdconsole::kTokenFile, "def", error)) << error;
    EXPECT_EQ(readFile(vdconsole::kTokenFile), "def\n");
    // The rename used up the temporary file.
    EXPECT_FALSE(exists("/data/vd_service/console_token.new"));
}

TEST_F(ConsoleTokenTest, AFolderThatCannotBeWrittenIsAnError) {
    std::string error;
    // The early unlink fails here too, but its result is ignored; creating the ".new" file is the
    // first step reported, so the error names that path.
    EXPECT_FALSE(vdconsole::writeTokenFile("/no/such/folder/token", "abc", error));
    EXPECT_NE(error.find("cannot create /no/such/folder/token.new"), std::string::npos) << error;
}

}  // namespace
