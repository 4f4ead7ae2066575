// Memory snapshots of a small "/proc" laid out in a folder, their names, and
// the limit on how many stay.
#include "plugins/memory/memory_snapshot.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

using namespace vdmemory;

// The file helpers take device paths, while snapshotText needs a host path, so hostPath converts
// it. writeSnapshot gets a folder relative to the working folder, and the tests find its files
// under "/" plus that folder.
class MemorySnapshotTest : public vdtest::DeviceRootTest {
  protected:
    // A wall time of 2024-01-31 at `seconds` past midnight, local time.
    struct timespec at(int seconds) {
        struct tm tm = {};
        // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 mean January 2024.
        tm.tm_year = 124;
        tm.tm_mon = 0;
        tm.tm_mday = 31;
        tm.tm_sec = seconds;
        // With -1, mktime decides itself whether daylight saving applies. A fixed value could
        // shift the time by an hour in some zones, and the expected texts and names would no
        // longer match.
        tm.tm_isdst = -1;
        return {mktime(&tm), 0};
    }
};

TEST_F(MemorySnapshotTest, ASnapshotHoldsTheSystemsMemoryAndEveryProcessLargestFirst) {
    writeFile("/proc/meminfo", "MemTotal:       1000 kB\nMemFree:         100 kB\n");
    // The three processes differ in what is missing: 1 has every value, 42 has no smaps_rollup and
    // no VmSwap, and 7 has no memory values at all.
    writeFile("/proc/1/status", "Name:\tinit\nVmRSS:\t     300 kB\nVmSwap:\t       0 kB\n");
    writeFile("/proc/1/smaps_rollup", "Rss:  300 kB\nPss:  250 kB\n");
    writeFile("/proc/42/status", "Name:\tbig app\nVmRSS:\t    5000 kB\n");
    writeFile("/proc/7/status", "Name:\tkthread\n");
    std::string text = snapshotText(hostPath("/proc"), at(0));
    EXPECT_EQ(text.rfind("Memory snapshot 2024-01-31 00:00:00 ", 0), 0u) << text;
    EXPECT_NE(text.find("== /proc/meminfo ==\nMemTotal:       1000 kB\n"), std::string::npos);
    // The columns are pid, resident, proportional, swapped and name. A missing value shows as "-",
    // but process 1's swap of 0 kB stays "0", and a name with a blank is kept whole.
    size_t big = text.find("      42       5000          -          -  big app\n");
    size_t init = text.find("       1        300        250          0  init\n");
    size_t kernel = text.find("       7          -          -          -  kthread\n");
    ASSERT_NE(big, std::string::npos) << text;
    ASSERT_NE(init, std::string::npos) << text;
    ASSERT_NE(kernel, std::string::npos) << text;
    // Process 7, without a resident size, comes after 300 kB and 5000 kB, although its pid is
    // smaller than 42.
    EXPECT_LT(big, init);
    EXPECT_LT(init, kernel);
}

TEST_F(MemorySnapshotTest, NamesCarryTheTimeAndSnapshotsOfOneSecondGetTheirOwn) {
    EXPECT_EQ(snapshotName(at(5), 0), "memory_20240131-000005.txt");
    EXPECT_EQ(snapshotName(at(5), 2), "memory_20240131-000005-2.txt");
    for (const char* name : {"memory_20240131-000005.txt", "memory_20240131-000005-12.txt"})
        EXPECT_TRUE(isSnapshotName(name)) << name;
    // The names fail for different reasons: text after the extension, a date of seven digits, a
    // dash without a number, a foreign name, no time, a partial file, and "_" where "-" belongs.
    for (const char* name : {"memory_20240131-000005.txt.bak", "memory_2024013-000005.txt",
                             "memory_20240131-000005-.txt", "config.json", "memory_.txt",
                             ".memory.part", "memory_20240131_000005.txt"})
        EXPECT_FALSE(isSnapshotName(name)) << name;

    // Two writes in the same second: the first takes the plain name, the second gets "-1", and the
    // first file keeps its text.
    EXPECT_EQ(writeSnapshot("sdcard/Tarvik/memory/", at(5), "one"), "memory_20240131-000005.txt");
    EXPECT_EQ(writeSnapshot("sdcard/Tarvik/memory/", at(5), "two"), "memory_20240131-000005-1.txt");
    EXPECT_EQ(readFile("/sdcard/Tarvik/memory/memory_20240131-000005.txt"), "one");
    EXPECT_EQ(readFile("/sdcard/Tarvik/memory/memory_20240131-000005-1.txt"), "two");
    // The list is in byte order, where '-' (0x2D) comes before '.' (0x2E), so the later snapshot
    // is listed first.
    EXPECT_EQ(filesIn("/sdcard/Tarvik/memory"),
              (std::vector<std::string>{"memory_20240131-000005-1.txt",
                                        "memory_20240131-000005.txt"}));
}

TEST_F(MemorySnapshotTest, OnlyTheNewestSnapshotsStayAndOtherFilesAreLeftAlone) {
    for (int second : {1, 2, 3})
        writeSnapshot("m/", at(second), "s");
    writeSnapshot("m/", at(3), "s");  // memory_..-000003-1.txt, newer than ..-000003
    writeFile("/m/notes.txt", "mine");
    keepNewest("m/", 2, "memory_20240131-000003-1.txt");
    EXPECT_EQ(filesIn("/m"), (std::vector<std::string>{"memory_20240131-000003-1.txt",
                                                       "memory_20240131-000003.txt", "notes.txt"}));
    // The clock was set back: the newest has the oldest name and stays.
    std::string newest = writeSnapshot("m/", at(0), "s");
    // The newest takes one of the two places. The other goes to "-000003-1" and not "-000003", so
    // the numbered name counts as the later one although it sorts first as text.
    keepNewest("m/", 2, newest);
    EXPECT_EQ(filesIn("/m"),
              (std::vector<std::string>{"memory_20240131-000000.txt",
                                        "memory_20240131-000003-1.txt", "notes.txt"}));
    keepNewest("m/", 1, newest);
    EXPECT_EQ(filesIn("/m"), (std::vector<std::string>{"memory_20240131-000000.txt", "notes.txt"}));
    // Making room before a write: with no last snapshot, `keep` others stay;
    // a count of one leaves none.
    writeSnapshot("m/", at(4), "s");
    // An empty name protects nothing, so age by name decides: 000004 stays and 000000, kept until
    // now as the newest, goes.
    keepNewest("m/", 1, "");
    EXPECT_EQ(filesIn("/m"), (std::vector<std::string>{"memory_20240131-000004.txt", "notes.txt"}));
    keepNewest("m/", 0, "");
    EXPECT_EQ(filesIn("/m"), (std::vector<std::string>{"notes.txt"}));
}

TEST_F(MemorySnapshotTest, ALinkInPlaceOfTheFolderIsNeverWrittenThrough) {
    makeDirs("/outside");
    makeDirs("/sdcard/Tarvik");
    ASSERT_EQ(::symlink(hostPath("/outside").c_str(), hostPath("/sdcard/Tarvik/memory").c_str()),
              0);
    // Both checks are needed: the empty result shows that the failure is reported, the empty
    // folder that nothing was left behind the link.
    EXPECT_EQ(writeSnapshot("sdcard/Tarvik/memory/", at(0), "s"), "");
    EXPECT_TRUE(filesIn("/outside").empty());
}

}  // namespace
