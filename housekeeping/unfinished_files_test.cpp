// The start-up clean-up: files in the making that a killed run left go from
// every folder the daemon writes, nothing else does, and no link is followed.
#include "housekeeping/unfinished_files.h"

#include <errno.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "host/files.h"
#include "housekeeping/walk_test_support.h"
#include "storage/paths.h"

namespace {

using Tree = std::set<std::string>;
const std::string kSecure = vd::kSecureModeFolder;
const std::string kCard = "/storage/1A2B-3C4D/";
const std::string kWorkProfile = "/mnt/user/10/emulated/10/Tarvik/";
// A whole archive without entries: its end record alone.
const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');

class UnfinishedFiles : public vdtest::WalkTest {};

TEST_F(UnfinishedFiles, TheFoldersWrittenCoverEveryRootAndTheWorkProfiles) {
    makeDirs(kCard);
    makeDirs("/storage/emulated");  // no card
    makeDirs(kWorkProfile);
    makeDirs("/mnt/user/x/emulated/x/Tarvik");  // no user number
    std::vector<std::string> folders = foldersWrittenWhole("/storage/9F9F-0000/");
    auto has = [&](const std::string& f) {
        return std::find(folders.begin(), folders.end(), f) != folders.end();
    };
    for (const std::string& root :
         {std::string("/sdcard/"), kCard, std::string("/storage/9F9F-0000/")}) {
        for (const std::string& folder : {root + "Tarvik/", root + "Tarvik/brelix/", root + kSecure,
                                          root + kSecure + "brelix/"})
            EXPECT_TRUE(has(folder)) << folder;
    }
    EXPECT_TRUE(has(kWorkProfile));
    EXPECT_EQ(folders.size(), 13u) << "no folder twice, none for what is no card or user";
}

TEST_F(UnfinishedFiles, OnlyFilesInTheMakingGoWithALineEach) {
    const Tree others = {"config.json",   "SecureBackup_20240131_235959.zip",
                         ".vd-tmp-notes", ".hidden",
                         "logs/",         "logs/.vd-tmp-config.json.1-2"};
    for (const std::string& folder : {std::string("/sdcard/Tarvik/"), kCard + kSecure + "brelix/",
                                      kWorkProfile, std::string("/enterprise/tarvik/")}) {
        files(folder,
              {"config.json", "SecureBackup_20240131_235959.zip", ".vd-tmp-notes", ".hidden",
               "logs/.vd-tmp-config.json.1-2", ".vd-tmp-SecureBackup_20240131_235959.zip.41-3",
               ".vd-tmp-41-4", ".vd-tmp-config.json.41-5/"});
        writeFile(folder + "SecureBackup_20240131_235959.zip", kEmptyArchive);
    }
    makeDirs("/mnt/user/10/emulated/10");
    std::vector<std::string> folders = foldersWrittenWhole("/sdcard/");
    folders.push_back("/enterprise/tarvik/");
    EXPECT_EQ(removeUnfinishedFiles(folders), 0);
    for (const std::string& folder : {std::string("/sdcard/Tarvik/"), kCard + kSecure + "brelix/",
                                      kWorkProfile, std::string("/enterprise/tarvik/")}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(tree(folder), others) << "only the folder itself is cleaned";
        for (const char* name : {".vd-tmp-SecureBackup_20240131_235959.zip.41-3", ".vd-tmp-41-4",
                                 ".vd-tmp-config.json.41-5"}) {
            EXPECT_EQ(logCount("I vestrad: Removed an unfinished file left by an earlier run: " +
                               folder + name + "\n"),
                      1u)
                    << name;
        }
    }
    // Once clean, nothing more is said.
    size_t lines = logCount("Removed an unfinished file");
    EXPECT_EQ(removeUnfinishedFiles(folders), 0);
    EXPECT_EQ(logCount("Removed an unfinished file"), lines);
}

TEST_F(UnfinishedFiles, LinksAreNeverFollowedAndFailuresAreCounted) {
    files("/outside/", {".vd-tmp-config.json.1-2", "brelix/.vd-tmp-brelix.txt.1-3"});
    makeDirs("/sdcard");
    // The Tarvik folder itself is a link: nothing behind it is touched.
    symlinkTo(hostPath("/outside"), "/sdcard/Tarvik");
    files(kCard + "Tarvik/", {".vd-tmp-config.json.1-4", "full/"});
    symlinkTo(hostPath("/outside/.vd-tmp-config.json.1-2"),
              kCard + "Tarvik/.vd-tmp-config.json.1-5");
    files(kCard + "Tarvik/", {"full/.vd-tmp-x.1-6"});
    ASSERT_EQ(::rename(hostPath(kCard + "Tarvik/full").c_str(),
                       hostPath(kCard + "Tarvik/.vd-tmp-full.1-7").c_str()),
              0);
    host::testing::failCall(host::FileOp::Remove, kCard + "Tarvik/.vd-tmp-config.json.1-4", EACCES);

    EXPECT_EQ(removeUnfinishedFiles(foldersWrittenWhole("/sdcard/")), 2);
    EXPECT_EQ(tree("/outside"),
              (Tree{".vd-tmp-config.json.1-2", "brelix/", "brelix/.vd-tmp-brelix.txt.1-3"}));
    EXPECT_TRUE(logHas("E vestrad: Symbolic link not followed: /sdcard/Tarvik/\n"));
    // The link itself goes; a folder that is not empty and a refused removal
    // stay, each with its line.
    EXPECT_EQ(tree(kCard + "Tarvik"), (Tree{".vd-tmp-config.json.1-4", ".vd-tmp-full.1-7/",
                                            ".vd-tmp-full.1-7/.vd-tmp-x.1-6"}));
    EXPECT_TRUE(logHas("E vestrad: Could not remove an unfinished file left by an earlier run: " +
                       kCard + "Tarvik/.vd-tmp-config.json.1-4: "));
}

TEST_F(UnfinishedFiles, ABackupArchiveWithoutItsEndRecordIsRemoved) {
    // The end record of an empty archive, and of one with a comment.
    const std::string end = kEmptyArchive;
    std::string commented = end;
    commented[20] = 5;
    commented += "notes";
    const std::string entry = std::string("PK\x03\x04", 4) + std::string(40, 'e');
    makeDirs("/sdcard/Tarvik");
    writeFile("/sdcard/Tarvik/SecureBackup_1.zip", entry + end);
    writeFile("/sdcard/Tarvik/SecureBackup_2.zip", entry + commented);
    writeFile("/sdcard/Tarvik/SecureBackup_3.zip", entry + end.substr(0, 10));  // cut short
    writeFile("/sdcard/Tarvik/SecureBackup_4.zip", "");
    writeFile("/sdcard/Tarvik/SecureBackup_5.zip", entry + commented.substr(0, 25));
    writeFile("/sdcard/Tarvik/SecureBackup_notes.txt", "not an archive");
    writeFile("/sdcard/Tarvik/Backup_6.zip", entry);  // not a secure backup's name
    EXPECT_EQ(removeUnfinishedFiles({"/sdcard/Tarvik/"}), 0);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"SecureBackup_1.zip", "SecureBackup_2.zip",
                                            "SecureBackup_notes.txt", "Backup_6.zip"}));
    for (const char* name : {"SecureBackup_3.zip", "SecureBackup_4.zip", "SecureBackup_5.zip"}) {
        EXPECT_TRUE(
                logHas("I vestrad: Removed a backup archive cut short left by an earlier run: "
                       "/sdcard/Tarvik/" +
                       std::string(name) + "\n"))
                << name;
    }
}

}  // namespace
