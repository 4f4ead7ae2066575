// Kernel-log lines, the module's markers, and where a capture resumes.
#include "plugins/kernel/kernel_lines.h"

#include <gtest/gtest.h>

namespace {

using namespace vdkernel;

TEST(KernelLines, KernelTimesOfDmesgLines) {
    const struct {
        const char* line;
        bool ok;
        uint64_t key;
    } cases[] = {
            {"[    0.000000] Linux version", true, 0},
            {"[    1.234567] a", true, 1234567},
            {"[98765.432101] b", true, 98765432101ull},
            {"[123456789.000001] long uptime", true, 123456789000001ull},
            {"[ 1.23456] five digits", false, 0},
            {"[    1.234567 no bracket", false, 0},
            {"1.234567] no opening", false, 0},
            {"[     .000001] no seconds", false, 0},
            {"", false, 0},
    };
    for (const auto& c : cases) {
        // A value that no case expects, so a key left unset by a successful parse shows up.
        uint64_t key = 99;
        EXPECT_EQ(kernelKey(c.line, key), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.line;
        }
    }
}

TEST(KernelLines, MarkersMapKernelTimeToWallTimeAndNameTheirBoot) {
    struct timespec kernel = {1234, 567890123};
    struct timespec wall = {1706745599, 123456789};
    std::string marker = markerLine(kernel, wall, "c076dbc4-8f60");
    // The seconds are padded to five places, so 1234 gets one leading space, as in dmesg's own
    // lines.
    EXPECT_EQ(marker.rfind("[ 1234.567890] KernelModule: wall time ", 0), 0u) << marker;
    // Only the fraction is compared, as date and hour depend on the host's time zone: 123456789 ns
    // / 1000 = 123456.
    EXPECT_NE(marker.find(".123456 "), std::string::npos) << marker;
    EXPECT_TRUE(isMarker(marker));
    EXPECT_EQ(markerBoot(marker), "c076dbc4-8f60");
    uint64_t key = 0;
    ASSERT_TRUE(kernelKey(marker, key));
    EXPECT_EQ(key, 1234567890u);
    // The marker's words are present, but they follow "usb 1-1:" and not the closing bracket of
    // the time.
    EXPECT_FALSE(isMarker("[ 1234.567890] usb 1-1: KernelModule: wall time is not ours"));
    EXPECT_EQ(markerBoot("[    1.000000] a kernel line"), "");
}

TEST(KernelLines, ResumeLinesAreTheKernelLinesOfThisBoot) {
    // The marker's own time of 5 s plays no part in the result; only the boot it names does.
    std::string thisBoot = markerLine({5, 0}, {1700000000, 0}, "this");
    std::string otherBoot = markerLine({5, 0}, {1700000000, 0}, "other");
    using Lines = std::vector<std::string>;
    const struct {
        const char* what;
        Lines tail;
        Lines resume;
    } cases[] = {
            {"nothing stored", {}, {}},
            {"this boot",
             {thisBoot, "[    6.000000] a", "[    7.000000] b"},
             {"[    6.000000] a", "[    7.000000] b"}},
            {"markers between lines are passed over",
             {"[    6.000000] a", thisBoot, "[    7.000000] b"},
             {"[    6.000000] a", "[    7.000000] b"}},
            {"the last marker is of another boot", {thisBoot, "[    6.000000] a", otherBoot}, {}},
            {"no marker, a time past the uptime", {"[  900.000000] later than now"}, {}},
            {"no marker, a time within the uptime", {"[   10.000000] a"}, {"[   10.000000] a"}},
    };
    // The uptime is 100000000 microseconds, 100 s: the line at 900 s cannot be from this boot, the
    // one at 10 s can.
    for (const auto& c : cases)
        EXPECT_EQ(resumeLines(c.tail, "this", 100000000, 16), c.resume) << c.what;
    Lines many;
    for (int i = 0; i < 20; ++i)
        many.push_back("[    " + std::to_string(i + 10) + ".000000] line");
    // The 20 lines carry the seconds 10 to 29; keeping three drops the oldest 17 and leaves 27, 28
    // and 29 in their order.
    EXPECT_EQ(resumeLines(many, "this", 100000000, 3),
              (Lines{"[    27.000000] line", "[    28.000000] line", "[    29.000000] line"}));
}

}  // namespace
