// Copies of a device folder's files: each version once, never through a
// link, within a count, and as the files appear.
#include "plugins/support/folder_mirror.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"
#include "tests/support/inotify_probe.h"

namespace {

using vdplugin::CopiedVersions;
using vdplugin::MirrorOptions;
using vdplugin::StopSignal;

// Runs mirroring passes over folders of a device root made for the test, then checks the returned
// count, the names and contents in the target and the log of skipped files. GoogleTest builds a
// new fixture object for each test, so copied_ starts empty and carries versions from one pass to
// the next within that test; a pass given a set of its own plays a newly started daemon. Direct
// passes are finished when they return. The follow test runs its mirror on a second thread, waits
// for copies by polling, and must raise stop_ before it joins.
class FolderMirrorTest : public vdtest::DeviceRootTest {
  protected:
    // Sets the modification time of a device file, `seconds` after a fixed day.
    void age(const std::string& devicePath, int seconds) {
        // Access time first, then modification time, both the same. A write sets the time anew, so
        // age() has to come after writeFile(). Negative `seconds` give a time before the fixed
        // day.
        struct timespec times[2] = {{1700000000 + seconds, 0}, {1700000000 + seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, hostPath(devicePath).c_str(), times, 0), 0);
    }
    time_t mtime(const std::string& devicePath) {
        struct stat st;
        // lstat() reports on a link itself, not on what it points to; 0 stands for a file that is
        // not there.
        return ::lstat(hostPath(devicePath).c_str(), &st) == 0 ? st.st_mtime : 0;
    }
    StopSignal stop_;
    CopiedVersions copied_;
};

TEST_F(FolderMirrorTest, RegularFilesAreCopiedOnceEachVersionAndNothingElse) {
    // With a `keep` of 0 the copies bear their sources' names. Fields left out take the header's
    // defaults, among them the 5 percent free floor, so the storage under the test needs more room
    // than that.
    MirrorOptions options{"cache/recovery/", "sdcard/Tarvik/recovery/", 0};
    writeFile("/cache/recovery/last_log", "log one");
    writeFile("/cache/recovery/last_install", "install");
    writeFile("/cache/recovery/.hidden", "temporary");
    makeDirs("/cache/recovery/sub");
    makeDirs("/outside");
    writeFile("/outside/secret", "secret");
    // The link leads to a readable regular file, so a pass that followed it would return 3 and
    // leave a copy named "link".
    ASSERT_EQ(::symlink(hostPath("/outside/secret").c_str(),
                        hostPath("/cache/recovery/link").c_str()),
              0);
    // Opening a FIFO for reading normally waits for a writer, so a pass that opened it like a file
    // could hang here.
    ASSERT_EQ(::mkfifo(hostPath("/cache/recovery/fifo").c_str(), 0644), 0);
    age("/cache/recovery/last_log", 10);

    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 2);
    EXPECT_EQ(filesIn("/sdcard/Tarvik/recovery"),
              (std::vector<std::string>{"last_install", "last_log"}));
    EXPECT_EQ(readFile("/sdcard/Tarvik/recovery/last_log"), "log one");
    EXPECT_EQ(mtime("/sdcard/Tarvik/recovery/last_log"), 1700000010);
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 0);

    // A new version replaces its copy.
    writeFile("/cache/recovery/last_log", "log two, longer");
    // Size and time both differ from the version held in copied_ (7 bytes before, 15 now), so the
    // same name counts as new.
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 1);
    EXPECT_EQ(readFile("/sdcard/Tarvik/recovery/last_log"), "log two, longer");

    // Copies deleted from the folder are not made again by this module...
    vdtest::removeTree(hostPath("/sdcard/Tarvik/recovery"));
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 0);
    // ...but a new daemon, which knows only the folder, copies them again.
    CopiedVersions fresh;
    EXPECT_EQ(vdplugin::mirrorPass(options, fresh, stop_), 2);
    // And a copy still there counts as made.
    CopiedVersions another;
    EXPECT_EQ(vdplugin::mirrorPass(options, another, stop_), 0);
}

TEST_F(FolderMirrorTest, LinksInPlaceOfEitherFolderAreNeverFollowed) {
    makeDirs("/outside/recovery");
    writeFile("/outside/recovery/last_log", "not the device's");
    makeDirs("/cache");
    ASSERT_EQ(::symlink(hostPath("/outside/recovery").c_str(), hostPath("/cache/recovery").c_str()),
              0);
    MirrorOptions options{"cache/recovery/", "sdcard/Tarvik/recovery/", 0};
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 0);
    EXPECT_FALSE(exists("/sdcard/Tarvik/recovery"));

    writeFile("/data/anr/trace", "trace");
    makeDirs("/sdcard/Tarvik");
    makeDirs("/elsewhere");
    ASSERT_EQ(::symlink(hostPath("/elsewhere").c_str(), hostPath("/sdcard/Tarvik/anr").c_str()), 0);
    MirrorOptions anr{"data/anr/", "sdcard/Tarvik/anr/", 3};
    // The trace is an ordinary file that could be copied; what holds it back is the link in the
    // target's place.
    EXPECT_EQ(vdplugin::mirrorPass(anr, copied_, stop_), 0);
    EXPECT_TRUE(filesIn("/elsewhere").empty());
}

TEST_F(FolderMirrorTest, StampedCopiesKeepReusedNamesApartWithinTheCount) {
    MirrorOptions options{"data/tombstones/", "sdcard/Tarvik/tombstone/", 2};
    writeFile("/data/tombstones/tombstone_00", "crash a");
    age("/data/tombstones/tombstone_00", 0);
    writeFile("/data/tombstones/tombstone_01", "crash b");
    age("/data/tombstones/tombstone_01", 60);
    // Not named like a copy, so it must neither count towards the 2 kept nor be removed.
    writeFile("/sdcard/Tarvik/tombstone/notes.txt", "the engineer's");
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 2);
    std::vector<std::string> first = filesIn("/sdcard/Tarvik/tombstone");
    ASSERT_EQ(first.size(), 3u);
    // The indexes rest on filesIn() giving sorted names: notes.txt, then tombstone_00_..., then
    // tombstone_01_...
    EXPECT_EQ(first[0], "notes.txt");
    EXPECT_EQ(first[2].rfind("tombstone_01_", 0), 0u) << first[2];
    // The length alone is compared, 13 characters of name and 15 of stamp, so the digits may
    // differ with the time zone.
    EXPECT_EQ(first[2].size(), std::string("tombstone_01_20231114-223320").size()) << first[2];

    // The platform reuses a name for a new crash: a copy of its own, and the
    // oldest copy goes; other files stay.
    writeFile("/data/tombstones/tombstone_00", "crash c");
    age("/data/tombstones/tombstone_00", 120);
    // The copies' times are now 0 (crash a), 60 (crash b) and 120 (crash c); with 2 kept, crash a
    // goes. By name crash c still sorts before crash b, which is why now[1] is the newer one.
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 1);
    std::vector<std::string> now = filesIn("/sdcard/Tarvik/tombstone");
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], "notes.txt");
    EXPECT_EQ(readFile("/sdcard/Tarvik/tombstone/" + now[1]), "crash c") << now[1];
    EXPECT_EQ(readFile("/sdcard/Tarvik/tombstone/" + now[2]), "crash b") << now[2];

    // Only the newest sources are looked at.
    for (int i = 2; i < 6; ++i) {
        writeFile("/data/tombstones/tombstone_0" + std::to_string(i), "old");
        // Times from -998 to -995, older than both sources above. These four have no copy, yet the
        // pass returns 0: the newest two sources are tombstone_00 at 120 and tombstone_01 at 60,
        // both copied already.
        age("/data/tombstones/tombstone_0" + std::to_string(i), -1000 + i);
    }
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 0);
}

TEST_F(FolderMirrorTest, FilesAreCopiedAsTheyAppearAndTheFoldersMayGoAndComeBack) {
    MirrorOptions options{"data/anr/", "sdcard/Tarvik/anr/", 10};
    writeFile("/data/anr/before_start", "old trace");
    // The thread uses options, copied_ and stop_ by reference until the join. The checks below are
    // EXPECT, not ASSERT: an early return would destroy a joinable thread, which ends the whole
    // test program.
    std::thread mirror([&] { vdplugin::mirrorUntilStopped(options, copied_, stop_); });
    auto copies = [&] { return filesIn("/sdcard/Tarvik/anr"); };
    auto hasCopyOf = [&](const std::string& name) {
        return vdtest::eventually([&] {
            for (const std::string& copy : copies()) {
                // The underscore before the stamp keeps a longer name, such as anr_10, from
                // passing for anr_1.
                if (copy.rfind(name + "_", 0) == 0)
                    return true;
            }
            return false;
        });
    };
    EXPECT_TRUE(hasCopyOf("before_start"));
    writeFile("/data/anr/anr_1", "trace 1");
    EXPECT_TRUE(hasCopyOf("anr_1"));

    vdtest::removeTree(hostPath("/sdcard/Tarvik"));
    writeFile("/data/anr/anr_2", "trace 2");
    EXPECT_TRUE(hasCopyOf("anr_2"));

    // A missing source is looked for once a second, so this wait can take longer than the quiet
    // time that follows a plain change.
    vdtest::removeTree(hostPath("/data/anr"));
    writeFile("/data/anr/anr_3", "trace 3");
    EXPECT_TRUE(hasCopyOf("anr_3"));
    EXPECT_EQ(copies().size(), 2u);  // the deleted copies are not made again

    stop_.raise();
    mirror.join();
}

// Makes a sparse file of `size` bytes at a device path, with `data` at
// each of `at`.
void sparseFile(const std::string& hostPath, off_t size, const std::vector<off_t>& at,
                const std::string& data) {
    int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Lengthening the empty file writes no data, so it is one hole, where the file system has
    // them, until pwrite() fills the places asked for. A failed ASSERT leaves this helper, not the
    // test that called it.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    for (off_t offset : at)
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset),
                  static_cast<ssize_t>(data.size()));
    ::close(fd);
}

TEST_F(FolderMirrorTest, ACopyKeepsItsSourcesHoles) {
    makeDirs("/cache/recovery");
    const off_t size = 8 << 20;
    const std::string data(4096, 'd');
    sparseFile(hostPath("/cache/recovery/sparse"), size, {0, 6 << 20}, data);
    MirrorOptions options{"cache/recovery/", "sdcard/Tarvik/recovery/", 0};
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 1);
    struct stat source, copy;
    ASSERT_EQ(::stat(hostPath("/cache/recovery/sparse").c_str(), &source), 0);
    ASSERT_EQ(::stat(hostPath("/sdcard/Tarvik/recovery/sparse").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, size);
    std::string text = readFile("/sdcard/Tarvik/recovery/sparse");
    EXPECT_EQ(text.substr(0, 4096), data);
    EXPECT_EQ(text.substr(6 << 20, 4096), data);
    EXPECT_EQ(text.substr(4096, 4096), std::string(4096, '\0'));
    // As few blocks as the source: its holes are holes in the copy too.
    if (source.st_blocks * 512 < size / 2) {
        // st_blocks counts units of 512 bytes, so 64 allows 32 KiB more than the source. Where the
        // file system made no holes, the source itself takes up about 8 MiB and the comparison is
        // left out.
        EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << copy.st_blocks << " blocks";
    }
}

TEST_F(FolderMirrorTest, AFileOverTheLimitOrBelowTheFreeFloorIsNotCopiedAndIsNotedOnce) {
    makeDirs("/cache/recovery");
    // 2 GiB, nearly all of it a hole.
    sparseFile(hostPath("/cache/recovery/huge"), off_t(2) << 30, {0}, "x");
    writeFile("/cache/recovery/small", "small");
    MirrorOptions options{"cache/recovery/", "sdcard/Tarvik/recovery/", 0};
    options.maxBytes = 64u << 20;
    options.freeFloorPercent = 100;  // no copy leaves all of the storage free
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 0);
    // The second pass must add no line: the huge file's version counts as done after the first,
    // while the small one is tried again and refused again without a new note.
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 0);
    std::string log = readFile(std::string("/sdcard/Tarvik/recovery/") + vdplugin::kSkippedLog);
    EXPECT_NE(log.find(" huge: not copied: 2147483648 bytes, over the limit of 64 MB\n"),
              std::string::npos)
            << log;
    EXPECT_NE(log.find(" small: not copied: its "), std::string::npos) << log;
    EXPECT_NE(log.find(" bytes would leave less than 100% of the storage free\n"),
              std::string::npos)
            << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // Space found again: the small one is copied, the huge one stays out.
    options.freeFloorPercent = 0;
    // The same copied_ is passed on: a version refused for lack of space was not entered as done,
    // one over the limit was.
    EXPECT_EQ(vdplugin::mirrorPass(options, copied_, stop_), 1);
    EXPECT_EQ(filesIn("/sdcard/Tarvik/recovery"),
              (std::vector<std::string>{vdplugin::kSkippedLog, "small"}));
}

}  // namespace
