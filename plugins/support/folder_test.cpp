// Device folders walked without following links, and files opened only when
// they are regular.
#include "plugins/support/folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

using vdplugin::Descriptor;
using vdplugin::openFolder;
using vdplugin::openRegularFile;
using vdplugin::relativeFolder;

class FolderTest : public vdtest::DeviceRootTest {};

// Covers the mapping from absolute device paths to relative folders. A part that merely begins
// with two dots, like "..x", is an ordinary name, while ".." itself is refused wherever it stands.
TEST_F(FolderTest, DevicePathsBecomeRelativeFoldersUnlessTheyClimbOut) {
    const struct {
        const char* path;
        bool ok;
        const char* folder;
    } cases[] = {
            {"/sdcard/Tarvik/", true, "sdcard/Tarvik/"},
            {"/sdcard/Tarvik", true, "sdcard/Tarvik/"},
            {"//sdcard//x/", true, "sdcard//x/"},
            {"/", true, ""},
            {"/sdcard/..x/", true, "sdcard/..x/"},
            {"sdcard/Tarvik/", false, ""},
            {"", false, ""},
            {"/sdcard/../etc/", false, ""},
            {"/..", false, ""},
    };
    for (const auto& c : cases) {
        // The marker text shows that a refused path leaves the caller's string untouched.
        std::string folder = "unchanged";
        EXPECT_EQ(relativeFolder(c.path, folder), c.ok) << c.path;
        EXPECT_EQ(folder, c.ok ? c.folder : "unchanged") << c.path;
    }
}

TEST_F(FolderTest, FoldersAreMadeOnRequestAndNeverReachedThroughALink) {
    // Without the create flag a missing folder is an error, and the next check shows that not even
    // its first part was made.
    EXPECT_EQ(openFolder("a/b/c/", false), -1);
    EXPECT_FALSE(exists("/a"));
    Descriptor made(openFolder("a/b/c/", true));
    ASSERT_TRUE(made.valid());
    struct stat st;
    ASSERT_EQ(::stat(hostPath("/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The empty folder, which "/" turns into above, opens the root itself.
    Descriptor root(openFolder("", false));
    EXPECT_TRUE(root.valid());

    makeDirs("/outside");
    ASSERT_EQ(::symlink(hostPath("/outside").c_str(), hostPath("/a/link").c_str()), 0);
    EXPECT_EQ(openFolder("a/link/", false), -1);
    // The create flag is set here, so following the link would make "deeper" inside the link's
    // target, which the next check rules out.
    EXPECT_EQ(openFolder("a/link/deeper/", true), -1);
    EXPECT_FALSE(exists("/outside/deeper"));
    writeFile("/a/file", "x");
    EXPECT_EQ(openFolder("a/file/", true), -1);
}

TEST_F(FolderTest, OnlyRegularFilesAreOpenedAndNothingBlocks) {
    writeFile("/d/regular", "text");
    makeDirs("/d/folder");
    // The FIFO has no writer, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(hostPath("/d/fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(hostPath("/d/regular").c_str(), hostPath("/d/link").c_str()), 0);
    Descriptor dir(openFolder("d/", false));
    ASSERT_TRUE(dir.valid());
    Descriptor regular(openRegularFile(dir.get(), "regular"));
    ASSERT_TRUE(regular.valid());
    char text[8] = {0};
    // The buffer is larger than the four bytes written, so surplus bytes would show in the count.
    EXPECT_EQ(::read(regular.get(), text, sizeof(text)), 4);
    // The descriptor handed back must be in blocking mode, whatever flags were used to open it.
    EXPECT_EQ(fcntl(regular.get(), F_GETFL) & O_NONBLOCK, 0);
    for (const char* other : {"folder", "fifo", "link", "missing"})
        EXPECT_EQ(openRegularFile(dir.get(), other), -1) << other;
}

}  // namespace
