#include <errno.h>

#include <gtest/gtest.h>

#include "host/files.h"
#include "housekeeping/delete_log_files.h"
#include "housekeeping/walk_test_support.h"
#include "tests/support/unremovable.h"

namespace {

using Tree = std::set<std::string>;

class DeleteLogFiles : public vdtest::WalkTest {
  protected:
    // The normal mode folder of the command's examples.
    void normalTree() {
        // The names probe the prefix rule. "SecureBackup_" does not begin with "Backup", so that
        // file counts as a log; the folder named Backup is walked like any other;
        // sub/Backup_old.txt is a backup below the top level. sub2 holds nothing but a kept file
        // and so must stay.
        files("/sdcard/Tarvik/", {"config.json", "ZqInfo.txt", "Backup_1.zip", "logs/main.txt",
                                  "SecureBackup_20240131_235959.zip", "sub/Backup_old.txt",
                                  "Backup/inner.txt", "sub2/config.json"});
    }
    // The names are not sorted, because the walk's result depends on which backup it meets last.
    std::vector<std::string> backupsInListingOrder() {
        std::vector<std::string> backups;
        for (const std::string& name : listingOrder("/sdcard/Tarvik")) {
            // With position 0, rfind can match at the start alone, which makes this a prefix test.
            if (name.rfind("Backup", 0) == 0)
                backups.push_back(name);
        }
        return backups;
    }
    // The path must be spelled as the walk builds it, folder + "/" + name. A folder passed as
    // "/sdcard/Tarvik/" gives "/sdcard/Tarvik//a.txt", and with one slash the fault would name a
    // path the walk does not use. A count of 1 fails a single removal.
    void failRemove(const std::string& devicePath, int count = -1) {
        host::testing::failCall(host::FileOp::Remove, devicePath, EACCES, count);
    }
};

struct TypeCase {
    int type;
    Tree left;
};

// Backups go when type & ~2 is 0, logs when type is not 2. For 3 the mask leaves 1 and for 6 it
// leaves 4, so both keep backups and delete logs; -1 does the same.
TEST_F(DeleteLogFiles, TypesInNormalMode) {
    const Tree kept = {"config.json", "ZqInfo.txt", "sub2/", "sub2/config.json"};
    Tree logsOnly = kept;
    logsOnly.insert({"Backup_1.zip", "sub/", "sub/Backup_old.txt"});
    Tree backupsOnly = kept;
    // sub is not in this list: its one file is a backup, and the emptied folder goes with it. The
    // folder Backup stays, because inner.txt in it counts as a log.
    backupsOnly.insert({"logs/", "logs/main.txt", "SecureBackup_20240131_235959.zip", "Backup/",
                        "Backup/inner.txt"});
    TypeCase cases[] = {
            {0, kept},     {1, logsOnly},  {2, backupsOnly},
            {3, logsOnly}, {-1, logsOnly}, {6, logsOnly},
    };
    for (const TypeCase& c : cases) {
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        normalTree();
        EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", c.type), 0) << c.type;
        EXPECT_EQ(tree("/sdcard/Tarvik"), c.left) << "type " << c.type;
    }
}

TEST_F(DeleteLogFiles, FilesInTheMakingAreJudgedAsWhatTheyBecome) {
    const std::string config = ".vd-tmp-config.json.12-3";
    const std::string backup = ".vd-tmp-Backup_1.zip.12-4";
    const std::string log = ".vd-tmp-ZqBugreport-x.zip.12-5";
    const std::string unnamed = ".vd-tmp-12-6";  // an older writer's: a log
    TypeCase cases[] = {
            {0, {config}},
            {1, {config, backup}},
            {2, {config, log, unnamed, "logs/", "logs/" + config}},
    };
    for (const TypeCase& c : cases) {
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        files("/sdcard/Tarvik/", {config, backup, log, unnamed, "logs/" + config});
        EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", c.type), 0) << c.type;
        Tree left = c.left;
        if (c.type != 2)
            left.insert({"logs/", "logs/" + config});  // kept at every level
        EXPECT_EQ(tree("/sdcard/Tarvik"), left) << "type " << c.type;
    }
}

// finish() tries to remove each folder after its entries are dealt with, so b goes first, then a,
// logs and at last Tarvik itself. Where a kept file remains, that removal fails without affecting
// the result.
TEST_F(DeleteLogFiles, EmptiedFoldersGoIncludingTheTopOne) {
    files("/sdcard/Tarvik/", {"logs/a/b/main.txt", "kernel.txt"});
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), 0);
    EXPECT_FALSE(exists("/sdcard/Tarvik"));
}

TEST_F(DeleteLogFiles, FailedLogRemovalsAddUp) {
    files("/sdcard/Tarvik/", {"a.txt", "b.txt", "c.txt"});
    failRemove("/sdcard/Tarvik//a.txt");
    failRemove("/sdcard/Tarvik//b.txt");
    // The walk carries on after a failure, so c.txt still goes, and the sum is -1 + -1 = -2.
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 0), -2);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"a.txt", "b.txt"}));
    // Clears both faults, so that b.txt can go in the next run and a.txt is the one failure left.
    host::testing::clearFaults();
    failRemove("/sdcard/Tarvik//a.txt");
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), -1);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"a.txt"}));
    // Type 2 leaves logs alone, so nothing can fail.
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 2), 0);
}

// A failed removal counts wherever it sits: in a sub-folder listed before
// another one, or in a sub-folder that cannot be opened at all.
TEST_F(DeleteLogFiles, EveryFailedRemovalCountsWhereverItSits) {
    struct Case {
        const char* what;
        std::vector<size_t> failingFolders;  // by listing order, one file each
        std::vector<size_t> failingTwice;    // two files each
        bool firstUnopenable;
        int status;
    } cases[] = {
            {"the first folder listed", {0}, {}, false, -1},
            {"the last folder listed", {1}, {}, false, -1},
            {"both folders", {0, 1}, {}, false, -2},
            {"two in the first folder", {}, {0}, false, -2},
            {"two in the last folder", {}, {1}, false, -2},
            {"a first folder that cannot be opened", {}, {}, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        host::testing::clearFaults();
        files("/sdcard/Tarvik/", {"one/x.txt", "one/y.txt", "two/x.txt", "two/y.txt"});
        std::vector<std::string> order = listingOrder("/sdcard/Tarvik");
        ASSERT_EQ(order.size(), 2u);
        for (size_t i : c.failingFolders)
            failRemove("/sdcard/Tarvik//" + order[i] + "/x.txt", 1);
        for (size_t i : c.failingTwice) {
            failRemove("/sdcard/Tarvik//" + order[i] + "/x.txt", 1);
            failRemove("/sdcard/Tarvik//" + order[i] + "/y.txt", 1);
        }
        if (c.firstUnopenable)
            host::testing::failCall(host::FileOp::Opendir, "/sdcard/Tarvik//" + order[0], EACCES);
        EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), c.status);
    }
}

TEST_F(DeleteLogFiles, AFailedBackupRemovalCountsOnceWhereverItSits) {
    files("/sdcard/Tarvik/", {"Backup_a.zip", "Backup_b.zip", "log.txt", "sub/Backup_c.zip"});
    std::vector<std::string> backups = backupsInListingOrder();
    ASSERT_EQ(backups.size(), 2u);
    // The first of two, with a log: each kind counts.
    failRemove("/sdcard/Tarvik//" + backups[0], 1);
    failRemove("/sdcard/Tarvik//log.txt", 1);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 0), -2);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{backups[0], "log.txt"}));

    // Several failed backups count once; one in a sub-folder counts too.
    files("/sdcard/Tarvik/", {"Backup_a.zip", "Backup_b.zip", "sub/Backup_c.zip"});
    failRemove("/sdcard/Tarvik//Backup_a.zip", 1);
    failRemove("/sdcard/Tarvik//Backup_b.zip", 1);
    failRemove("/sdcard/Tarvik//sub/Backup_c.zip", 1);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 2), -1);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 2), 0);
    files("/sdcard/Tarvik/", {"sub/Backup_c.zip", "sub/other/x.txt"});
    failRemove("/sdcard/Tarvik//sub/Backup_c.zip", 1);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 2), -1);
}

// A link to a folder is not walked but removed like a file, by the rules for its name. Neither
// link begins with "Backup", so types 0 and 1 delete both as logs, and everything they point to
// must stay.
TEST_F(DeleteLogFiles, LinksAreRemovedNeverFollowed) {
    files("/outside/", {"precious.txt", "Backup_x.zip", "deep/file.txt"});
    files("/sdcard/Tarvik/", {"config.json"});
    symlinkTo(hostPath("/outside"), "/sdcard/Tarvik/logs");
    symlinkTo(hostPath("/outside/precious.txt"), "/sdcard/Tarvik/file-link");
    for (int type : {0, 1}) {
        EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", type), 0);
        EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"config.json"}));
        EXPECT_EQ(tree("/outside"),
                  (Tree{"precious.txt", "Backup_x.zip", "deep/", "deep/file.txt"}));
        // This round removed both links, so the next type needs new ones.
        symlinkTo(hostPath("/outside"), "/sdcard/Tarvik/logs");
        symlinkTo(hostPath("/outside/precious.txt"), "/sdcard/Tarvik/file-link");
    }
}

// A folder that cannot be opened gives -1, even when the removal that finish() still attempts
// succeeds.
TEST_F(DeleteLogFiles, FolderThatCannotBeOpened) {
    // A plain file where the folder should be is removed.
    writeFile("/sdcard/Tarvik", "not a folder");
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik", 1), -1);
    EXPECT_FALSE(exists("/sdcard/Tarvik"));

    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/missing/", 1), -1);

    files("/sdcard/Tarvik/", {"logs/main.txt", "other.txt"});
    // Since logs cannot be listed, main.txt stays and keeps its folder from being removed. As the
    // one sub-folder, logs passes its -1 up, while other.txt beside it is still deleted.
    host::testing::failCall(host::FileOp::Opendir, "/sdcard/Tarvik//logs", EACCES);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), -1);
    EXPECT_EQ(tree("/sdcard/Tarvik"), (Tree{"logs/", "logs/main.txt"}));
}

TEST_F(DeleteLogFiles, OverLongEntryPathsAreSkippedAsFailures) {
    // Four 250-character folders bring entry paths close to the limit.
    std::string deep = "/sdcard/Tarvik/";
    std::string walked = "/sdcard/Tarvik/";  // as the walk spells it
    for (char c : {'a', 'b', 'c', 'd'}) {
        deep += std::string(250, c) + "/";
        walked += "/" + std::string(250, c);
    }
    // "/sdcard/Tarvik/" has 15 characters and each of the four levels adds 251, so walked has 1019
    // and the name gets 1034 - 1019 = 15. With the joining slash the path comes to 1035.
    std::string longName(1034 - walked.size(), 'n');  // one past the limit
    ASSERT_EQ(walked.size() + 1 + longName.size(), 1035u);
    makeDirs(deep);
    writeFile(deep + "x", "short enough");
    writeFile(deep + longName, "too long to name");
    // The path of x has 1021 characters, so it is removed. The long name counts as -1 without
    // being tried, and this rises through all four levels because each folder is its parent's one
    // sub-folder.
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), -1);
    EXPECT_FALSE(exists(deep + "x"));
    EXPECT_TRUE(exists(deep + longName));
    // Kept anyway: no failure.
    writeFile(deep + "x", "");
    vdtest::removeTree(hostPath(deep + longName));
    // Replacing the first 6 of 15 letters keeps the length, so the path still does not fit. Type 1
    // leaves backups alone, and an entry the walk would not delete anyway adds no failure.
    writeFile(deep + "Backup" + longName.substr(6), "a backup");
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), 0);
}

TEST_F(DeleteLogFiles, SubFolderWhosePathDoesNotFitIsAFailure) {
    // The folder handed in is long enough that a sub-folder's path does not fit.
    std::string folder = "/sdcard/" + std::string(250, 'a') + "/" + std::string(250, 'b') + "/" +
                         std::string(250, 'c') + "/" + std::string(250, 'd');
    // The folder has 8 + 4 * 250 + 3 = 1011 characters and no closing slash, so the name gets 23
    // letters. The sub-folder is reported as failed without being entered, while y.txt, at 1017
    // characters, is deleted.
    std::string name(1034 - folder.size(), 'n');  // folder + "/" + name is 1035
    files(folder + "/", {name + "/x.txt", "y.txt"});
    EXPECT_EQ(deleteLogFilesUnsecure(folder.c_str(), 1), -1);
    EXPECT_TRUE(exists(folder + "/" + name + "/x.txt"));
    EXPECT_FALSE(exists(folder + "/y.txt"));
}

TEST_F(DeleteLogFiles, FailuresInManySubFoldersAllCount) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("d" + std::to_string(i) + "/x.txt");
    files("/sdcard/Tarvik/", names);
    std::vector<std::string> order = listingOrder("/sdcard/Tarvik");
    ASSERT_EQ(order.size(), 40u);
    // Every folder but the last one listed keeps its file.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        failRemove("/sdcard/Tarvik//" + order[i] + "/x.txt", 1);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), -39);
    EXPECT_EQ(tree("/sdcard/Tarvik").size(), 2 * (order.size() - 1));
}

// A log tree as modules write it, wide and deep: logs/<module>/<session>/
// with logs, backups and the command's kept files at several levels.
std::vector<std::string> wideAndDeepTree() {
    std::vector<std::string> names = {"config.json", "ZqInfo.txt", "Backup_top.zip", "top.log"};
    // 12 modules with 8 sessions each give 96 session folders, 480 logs and 96 backups. s % 3 is 0
    // for sessions 0, 3 and 6, so with type 0 these stay for their config.json while their
    // neighbours vanish.
    for (int m = 0; m < 12; ++m) {
        std::string module = "logs/module" + std::to_string(m) + "/";
        names.push_back(module + "ZqInfo.txt");
        for (int s = 0; s < 8; ++s) {
            std::string session = module + "s" + std::to_string(s) + "/";
            for (int f = 0; f < 5; ++f)
                names.push_back(session + "main_" + std::to_string(f) + ".log");
            names.push_back(session + "Backup_" + std::to_string(s) + ".zip");
            if (s % 3 == 0)
                names.push_back(session + "config.json");
        }
    }
    std::string deep = "logs/deep/";
    // deep grows with each round, so every level lies inside the one before it. With type 1 the
    // single backup at the bottom must keep the whole chain of 20 folders in place.
    for (int d = 0; d < 20; ++d) {
        deep += "level" + std::to_string(d) + "/";
        names.push_back(deep + "kernel.log");
    }
    names.push_back(deep + "Backup_deepest.zip");
    return names;
}

// What the command leaves of `names` for `type`: every kept file with the
// folders above it.
Tree expectedLeft(const std::vector<std::string>& names, int type) {
    Tree left;
    for (const std::string& name : names) {
        // Without a slash in the name rfind returns npos, and npos + 1 wraps to 0, so the whole
        // name is taken.
        std::string base = name.substr(name.rfind('/') + 1);
        bool kept = base == "config.json" || base == "ZqInfo.txt";
        // Backups stay for type 1 alone and logs for type 2 alone. The two kept names match
        // neither branch and stay for each type.
        if (base.rfind("Backup", 0) == 0)
            kept = type == 1;
        else if (!kept)
            kept = type == 2;
        if (!kept)
            continue;
        left.insert(name);
        // Adds every folder above the file: "logs/module0/ZqInfo.txt" brings in "logs/" and
        // "logs/module0/". The set absorbs repeats.
        for (size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            left.insert(name.substr(0, slash + 1));
        }
    }
    return left;
}

// The result must be 0 although many folders remain, because a folder that stays for its kept
// files is not a failure.
TEST_F(DeleteLogFiles, AWideAndDeepTreeLeavesExactlyWhatIsKept) {
    const std::vector<std::string> names = wideAndDeepTree();
    for (int type : {0, 1, 2}) {
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        files("/sdcard/Tarvik/", names);
        EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", type), 0) << type;
        EXPECT_EQ(tree("/sdcard/Tarvik"), expectedLeft(names, type)) << "type " << type;
    }
}

TEST_F(DeleteLogFiles, AFailureDeepInTheTreeCountsOffTheLastListedLine) {
    // A failure deep in folders listed first at each level, where no later
    // folder's result hides it.
    files("/sdcard/Tarvik/", wideAndDeepTree());
    std::string walked = "/sdcard/Tarvik/";  // as the walk spells it
    std::string device = "/sdcard/Tarvik/";
    for (int level = 0; level < 3; ++level) {
        std::vector<std::string> order = listingOrder(device);
        std::string first;
        for (const std::string& name : order) {
            if (first.empty() && isFolder(device + name))
                first = name;
        }
        ASSERT_FALSE(first.empty()) << device;
        walked += "/" + first;
        device += first + "/";
    }
    std::vector<std::string> inner = listingOrder(device);
    std::string log;
    for (const std::string& name : inner) {
        if (log.empty() && name.find(".log") != std::string::npos)
            log = name;
    }
    ASSERT_FALSE(log.empty()) << device;
    failRemove(walked + "/" + log);
    EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", 1), -1);
    EXPECT_TRUE(exists(device + log));
}

// The type makes no difference here: the folder cannot be opened, so no entry is looked at, and
// finish() removes the link and returns -1.
TEST_F(DeleteLogFiles, ATopFolderThatIsALinkIsNeverFollowed) {
    files("/outside/", {"precious.log", "logs/main.log", "Backup_1.zip"});
    makeDirs("/sdcard");
    for (int type : {0, 1, 2}) {
        symlinkTo(hostPath("/outside"), "/sdcard/Tarvik");
        EXPECT_EQ(deleteLogFilesUnsecure("/sdcard/Tarvik/", type), -1) << type;
        EXPECT_EQ(tree("/outside"),
                  (Tree{"precious.log", "logs/", "logs/main.log", "Backup_1.zip"}));
        // The link itself goes, as anything else found where the folder should be.
        EXPECT_FALSE(exists("/sdcard/Tarvik"));
    }
    EXPECT_TRUE(logHas("E vestrad: Symbolic link not followed: /sdcard/Tarvik/\n"));
}

class DeleteLogFilesSecure : public DeleteLogFiles {
  protected:
    // Ends in "/", and the removal adds another slash before each name, so the faults are set on
    // secure + "/main.txt".
    const std::string secure = "/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/log_data/";
    void secureTree() {
        // The config.json here must go with the rest, as the names kept in normal mode have no
        // protection in the secure folder.
        files(secure, {"main.txt", "qxdm/logs/a.qmdl", "config.json"});
        files("/sdcard/Tarvik/", {"SecureBackup_1.zip", "SecureBackupNotes", "Backup_1.zip",
                                  "main.txt", "sub/SecureBackup_2.zip"});
    }
};

TEST_F(DeleteLogFilesSecure, TypesInSecureMode) {
    const Tree normalAll = {
            "SecureBackup_1.zip",    "SecureBackupNotes", "Backup_1.zip", "main.txt", "sub/",
            "sub/SecureBackup_2.zip"};
    const Tree normalNoArchives = {"Backup_1.zip", "main.txt", "sub/", "sub/SecureBackup_2.zip"};
    struct Case {
        int type;
        bool secureGone;
        Tree normalLeft;
    } cases[] = {
            {0, true, normalNoArchives},
            {1, true, normalAll},
            {2, false, normalNoArchives},
            {5, true, normalAll},
    };
    for (const Case& c : cases) {
        vdtest::removeTree(hostPath("/sdcard/Android"));
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        secureTree();
        EXPECT_EQ(deleteLogFilesSecure("/sdcard/", c.type), 0) << c.type;
        EXPECT_EQ(!exists(secure), c.secureGone) << c.type;
        // The removal ends at log_data; its parent folder must survive.
        EXPECT_TRUE(exists("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure")) << c.type;
        EXPECT_EQ(tree("/sdcard/Tarvik"), c.normalLeft) << c.type;
    }
}

TEST_F(DeleteLogFilesSecure, AnyNumberOfFailuresCountsOncePerKind) {
    struct Case {
        const char* what;
        std::vector<std::string> failing;
        int type;
        int status;
    } cases[] = {
            {"one log", {secure + "/main.txt"}, 1, -1},
            {"two logs", {secure + "/main.txt", secure + "/config.json"}, 1, -1},
            {"a log deep down", {secure + "/qxdm/logs/a.qmdl"}, 1, -1},
            {"a log and an archive",
             {secure + "/main.txt", "/sdcard/Tarvik//SecureBackup_1.zip"},
             0,
             -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::removeTree(hostPath("/sdcard/Android"));
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        host::testing::clearFaults();
        secureTree();
        for (const std::string& path : c.failing)
            failRemove(path, 1);
        EXPECT_EQ(deleteLogFilesSecure("/sdcard/", c.type), c.status);
    }
}

// Files the kernel will not remove: the command reports them wherever they
// sit, and they stay. Two in one folder: in normal mode in the sub-folder
// listed before another, in secure mode anywhere in the secure folder.
TEST_F(DeleteLogFilesSecure, FilesThatCannotBeRemovedFailTheCommand) {
    struct Case {
        const char* what;
        bool secureMode;
        int status;
    } cases[] = {
            {"normal mode, in the sub-folder listed first", false, -2},
            {"secure mode", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vdtest::removeTree(hostPath("/sdcard/Android"));
        vdtest::removeTree(hostPath("/sdcard/Tarvik"));
        vdtest::Unremovable stuck;
        std::string folder;
        int status = 0;
        if (c.secureMode) {
            files(secure, {"stuck/x.log", "stuck/y.log", "main.txt"});
            folder = secure + "stuck/";
        } else {
            files("/sdcard/Tarvik/", {"one/x.log", "one/y.log", "two/x.log", "two/y.log"});
            folder = "/sdcard/Tarvik/" + listingOrder("/sdcard/Tarvik")[0] + "/";
        }
        for (const char* name : {"x.log", "y.log"}) {
            if (!stuck.protect(hostPath(folder + name)))
                GTEST_SKIP() << stuck.why();
        }
        status = c.secureMode ? deleteLogFilesSecure("/sdcard/", 1)
                              : deleteLogFilesUnsecure("/sdcard/Tarvik/", 1);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(exists(folder + "x.log"));
        EXPECT_TRUE(exists(folder + "y.log"));
    }
}

TEST_F(DeleteLogFilesSecure, ASecureFolderThatIsALinkIsAFailureNeverFollowed) {
    files("/outside/", {"precious.log", "deep/main.log"});
    files("/sdcard/Android/data/com.zentrik.tarvik/Tarvik/secure/", {"other.txt"});
    symlinkTo(hostPath("/outside"), secure.substr(0, secure.size() - 1));
    // A missing folder or a plain file would give 0, so -1 shows that the link passed the
    // isFolder() check and was then refused by remove_all().
    EXPECT_EQ(deleteLogFilesSecure("/sdcard/", 1), -1);
    EXPECT_EQ(tree("/outside"), (Tree{"precious.log", "deep/", "deep/main.log"}));
    EXPECT_TRUE(logHas("E vestrad: Symbolic link not followed: " + secure + "\n"));
}

// The normal walk returns -1 for a missing folder and removes a file found in its place. Secure
// mode asks isFolder() first and skips both cases, so the result is 0 and the file stays.
TEST_F(DeleteLogFilesSecure, MissingFoldersAreNoFailure) {
    EXPECT_EQ(deleteLogFilesSecure("/sdcard/", 0), 0);
    writeFile(secure.substr(0, secure.size() - 1), "a file");
    EXPECT_EQ(deleteLogFilesSecure("/sdcard/", 1), 0);
    EXPECT_TRUE(exists(secure.substr(0, secure.size() - 1)));
}

}  // namespace
