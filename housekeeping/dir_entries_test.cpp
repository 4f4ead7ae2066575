/*
 * Checks the helpers of the deletion walks one by one: the path limit, the dot names, the folder
 * test and the opening of a start folder. The last two use real folders and links under the test's
 * device root, and one case injects a fault into the file layer.
 */
#include "housekeeping/dir_entries.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include "host/files.h"

#include "housekeeping/walk_test_support.h"

namespace {

class DirEntries : public vdtest::WalkTest {};

TEST_F(DirEntries, EntryPathsFitTheLimitOrAreRefused) {
    std::string folder = "/sdcard/Tarvik/";
    // The folder has 15 characters and the joining slash is one more, so 1034 - 15 - 1 = 1018
    // letters reach the limit exactly. One more letter makes 1035 and is refused.
    std::string fits = folder + "/" + std::string(vd::kEntryPathMax - folder.size() - 1, 'a');
    EXPECT_EQ(fits.size(), 1034u);
    EXPECT_TRUE(vd::fitsEntryPath(fits));
    EXPECT_FALSE(vd::fitsEntryPath(fits + "b"));
}

TEST_F(DirEntries, DotEntries) {
    EXPECT_TRUE(vd::isDotEntry("."));
    EXPECT_TRUE(vd::isDotEntry(".."));
    EXPECT_FALSE(vd::isDotEntry("..."));
    EXPECT_FALSE(vd::isDotEntry(".hidden"));
    EXPECT_FALSE(vd::isDotEntry("a"));
}

TEST_F(DirEntries, FolderTestUsesTheEntryOwnType) {
    makeDirs("/sdcard/Tarvik/logs");
    writeFile("/sdcard/Tarvik/main.txt", "x");
    makeDirs("/outside");
    symlinkTo(hostPath("/outside"), "/sdcard/Tarvik/link");
    struct Case {
        unsigned char type;
        const char* path;
        bool folder;
    } cases[] = {
            {DT_DIR, "/sdcard/Tarvik/logs", true},
            {DT_LNK, "/sdcard/Tarvik/link", false},
            {DT_REG, "/sdcard/Tarvik/main.txt", false},
            // Listings without types are asked again, without following links.
            {DT_UNKNOWN, "/sdcard/Tarvik/logs", true},
            {DT_UNKNOWN, "/sdcard/Tarvik/link", false},
            {DT_UNKNOWN, "/sdcard/Tarvik/main.txt", false},
            {DT_UNKNOWN, "/sdcard/Tarvik/gone", false},
    };
    // Stays open through all the checks below, since the entry names are looked up relative to its
    // descriptor.
    DIR* dir = ::opendir(hostPath("/sdcard/Tarvik").c_str());
    ASSERT_NE(dir, nullptr);
    for (const Case& c : cases) {
        // Cuts the folder prefix off, leaving the bare name that goes with the descriptor.
        std::string name = std::string(c.path).substr(strlen("/sdcard/Tarvik/"));
        EXPECT_EQ(vd::isFolderEntry(dirfd(dir), c.type, name.c_str(), c.path), c.folder)
                << c.path << " " << int(c.type);
    }
    // The lstat goes through the file layer, with its faults.
    host::testing::failCall(host::FileOp::Lstat, "/sdcard/Tarvik/logs", ENOENT);
    // The same folder passed in the table above, so only the injected fault can make this false.
    EXPECT_FALSE(vd::isFolderEntry(dirfd(dir), DT_UNKNOWN, "logs", "/sdcard/Tarvik/logs"));
    ::closedir(dir);
}

TEST_F(DirEntries, AStartFolderThatIsALinkIsNotOpened) {
    makeDirs("/outside");
    makeDirs("/sdcard");
    symlinkTo(hostPath("/outside"), "/sdcard/Tarvik");
    // A trailing slash normally makes the system resolve a link to its folder, so the spellings
    // with slashes need their own check.
    for (const char* path : {"/sdcard/Tarvik", "/sdcard/Tarvik/", "/sdcard/Tarvik//"}) {
        // Cleared so that ELOOP from the previous spelling cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(vd::openStartFolder(path), nullptr) << path;
        EXPECT_EQ(errno, ELOOP) << path;
    }
    EXPECT_TRUE(logHas("E vestrad: Symbolic link not followed: /sdcard/Tarvik/\n"));
    makeDirs("/sdcard/real");
    DIR* dir = vd::openStartFolder("/sdcard/real/");
    EXPECT_NE(dir, nullptr);
    if (dir != nullptr)
        ::closedir(dir);
}

}  // namespace
