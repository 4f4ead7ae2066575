#include "housekeeping/dir_entries.h"

#include <gtest/gtest.h>

#include "housekeeping/walk_test_support.h"

namespace {

class DirEntries : public vdtest::WalkTest {};

TEST_F(DirEntries, EntryPathsFitTheBufferOrAreRefused) {
    vd::EntryPath path;
    std::string folder = "/sdcard/Tarvik/";
    std::string fits(vd::kEntryPathMax - folder.size() - 1, 'a');
    EXPECT_TRUE(vd::buildEntryPath(path, folder.c_str(), fits.c_str()));
    EXPECT_EQ(std::string(path), folder + "/" + fits);
    EXPECT_EQ(std::string(path).size(), 1034u);
    std::string tooLong = fits + "b";
    EXPECT_FALSE(vd::buildEntryPath(path, folder.c_str(), tooLong.c_str()));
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
    for (const Case& c : cases)
        EXPECT_EQ(vd::isFolderEntry(c.type, c.path), c.folder) << c.path << " " << int(c.type);
}

}  // namespace
