/*
 * Drives the walk with small rule sets that count files instead of deleting them, so results can
 * be worked out from the tree. The counting rules add up each folder's files and its sub-folders'
 * results and record the order of finishing. Subclasses change one decision each: what the start
 * folder returns, or which entries are walked. The tests cover finishing order with several thread
 * counts, the choice of the last listed sub-folder, and links.
 */
#include "housekeeping/folder_walk.h"

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "housekeeping/dir_entries.h"
#include "housekeeping/walk_test_support.h"

namespace {

// Records what the walk does; each folder's result is the number of files
// below it, and the folder is removed when it is empty.
class CountingRules : public vd::WalkRules {
  public:
    vd::Visit visit(vd::WalkFolder& folder, const struct dirent& entry,
                    const std::string& path) override {
        if (vd::isFolderEntry(folder.fd(), entry.d_type, entry.d_name, path.c_str()))
            return vd::Visit::Walk;
        // Needs no lock: a folder is listed by one thread, and its sum is read only when it is
        // finished.
        ++folder.sum;
        return vd::Visit::Done;
    }
    int finish(vd::WalkFolder& folder, bool opened) override {
        // Different folders finish on different threads at once, and all of them write to the
        // shared records.
        std::lock_guard<std::mutex> lock(mutex);
        finished.push_back(folder.path());
        ++finishCount[folder.path()];
        if (!opened)
            return -1;
        return folder.sum + folder.childSum();
    }
    std::mutex mutex;
    std::vector<std::string> finished;
    std::map<std::string, int> finishCount;
};

class FolderWalkTest : public vdtest::WalkTest {
  protected:
    // `width` folders at each of `depth` levels below /sdcard/t, two files in each.
    std::vector<std::string> wideAndDeep(int width, int depth) {
        // The start folder comes first in the returned list and holds no files of its own.
        std::vector<std::string> folders = {"/sdcard/t"};
        std::vector<std::string> level = {"/sdcard/t"};
        for (int d = 0; d < depth; ++d) {
            std::vector<std::string> next;
            for (const std::string& parent : level) {
                for (int w = 0; w < width; ++w) {
                    std::string folder = parent + "/" + "d" + std::to_string(w);
                    files(folder + "/", {"a.log", "b.log"});
                    next.push_back(folder);
                }
            }
            folders.insert(folders.end(), next.begin(), next.end());
            level = next;
        }
        return folders;
    }
};

TEST_F(FolderWalkTest, EveryFolderIsFinishedOnceAfterItsSubFolders) {
    // 4 + 16 + 64 = 84 folders with two files each. The returned list has 85 entries, as it
    // includes the start folder.
    std::vector<std::string> folders = wideAndDeep(4, 3);  // 84 folders, 168 files
    // One thread means no helpers at all, so the same checks cover the serial walk and the shared
    // one.
    for (unsigned threads : {1u, 4u, 16u}) {
        CountingRules rules;
        EXPECT_EQ(vd::walkFolderTree("/sdcard/t", rules, threads), 168) << threads;
        ASSERT_EQ(rules.finished.size(), folders.size()) << threads;
        std::map<std::string, size_t> at;
        // Maps each path to its place in the finishing order, so "child before parent" becomes a
        // comparison of two numbers.
        for (size_t i = 0; i < rules.finished.size(); ++i)
            at[rules.finished[i]] = i;
        for (const std::string& folder : folders) {
            // Paths join the parent and the name with one "/".
            ASSERT_EQ(rules.finishCount[folder], 1) << folder;
            size_t slash = folder.rfind('/');
            std::string parent = folder.substr(0, slash);
            if (folder != "/sdcard/t") {
                EXPECT_LT(at[folder], at[parent]) << folder;
            }
        }
        EXPECT_EQ(rules.finished.back(), "/sdcard/t");
    }
}

TEST_F(FolderWalkTest, TheLastListedSubFolderIsTheOneReported) {
    files("/sdcard/t/", {"one/x", "two/x", "two/y", "three/x", "three/y", "three/z"});
    // The file system decides the listing order, so the expected folder is looked up. The three
    // folders hold 1, 2 and 3 files, so picking the wrong one changes the result.
    std::vector<std::string> order = listingOrder("/sdcard/t");
    class LastRules : public CountingRules {
        int finish(vd::WalkFolder& folder, bool opened) override {
            int files = CountingRules::finish(folder, opened);
            // Only the start folder swaps its total for the last child's result; the others still
            // return their file counts.
            return folder.isStart() ? folder.lastChildResult() : files;
        }
    } rules;
    int expected = static_cast<int>(tree("/sdcard/t/" + order.back()).size());
    EXPECT_EQ(vd::walkFolderTree("/sdcard/t", rules, 8), expected);
}

TEST_F(FolderWalkTest, ALinkedFolderIsNeverEntered) {
    files("/outside/", {"secret/x"});
    files("/sdcard/t/", {"a"});
    symlinkTo(hostPath("/outside"), "/sdcard/t/inner");
    symlinkTo(hostPath("/outside"), "/sdcard/link");
    class FollowAnything : public CountingRules {
        // A rule that asks to walk every entry: the walk still opens none
        // through a link.
        vd::Visit visit(vd::WalkFolder& folder, const struct dirent& entry,
                        const std::string& path) override {
            // Called for its counting alone; its decision is dropped, so files and links are
            // handed to the walk as well.
            CountingRules::visit(folder, entry, path);
            return vd::Visit::Walk;
        }
    };
    FollowAnything rules;
    // "a" and "inner" cannot be opened as folders.
    EXPECT_EQ(vd::walkFolderTree("/sdcard/t/", rules, 4), 2 - 2);
    // "a", "inner" and the start folder: an entry that cannot be opened is still finished.
    EXPECT_EQ(rules.finished.size(), 3u);
    FollowAnything atTheTop;
    EXPECT_EQ(vd::walkFolderTree("/sdcard/link/", atTheTop, 4), -1);
    // Nothing is listed when the start folder is a link, yet it is finished once, under the path
    // exactly as given.
    EXPECT_EQ(atTheTop.finished, std::vector<std::string>{"/sdcard/link/"});
}

}  // namespace
