// Resource samples read from the newest end of the plug-in's files.
#include "control/service/resources_op.h"

#include <gtest/gtest.h>

#include "tests/support/device_root_fixture.h"

namespace {

using vdcontrol::Json;

class ResourcesTest : public vdtest::DeviceRootTest {
  protected:
    // Makes one whole line with its newline, because readSamples leaves out a last line that has
    // none.
    static std::string sample(long long epochMs, double cpu) {
        return "{\"type\":\"resource_sample\",\"epoch_ms\":" + std::to_string(epochMs) +
               ",\"interval_s\":10,\"cpu\":{\"use_pct\":" + std::to_string(cpu) +
               ",\"cores\":8},\"memory\":{\"used_pct\":40.5},\"load\":{\"avg_1m\":0.5}," +
               "\"top_cpu\":[],\"top_memory\":[]}\n";
    }
    static std::vector<long long> times(const std::vector<Json>& samples) {
        std::vector<long long> out;
        for (const Json& s : samples)
            out.push_back(s.integer("epoch_ms"));
        return out;
    }
    // Newest first, as readSamples needs: it may stop before it gets to the later paths.
    const std::vector<std::string> paths_ = {"/sdcard/Tarvik/resource.jsonl",
                                             "/sdcard/Tarvik/resource.jsonl.1",
                                             "/sdcard/Tarvik/resource.jsonl.2"};
};

TEST_F(ResourcesTest, SamplesAfterTheTimeComeFromTheNewestFilesOldestFirst) {
    writeFile("/sdcard/Tarvik/resource.jsonl.2", sample(1000, 1) + sample(2000, 2));
    writeFile("/sdcard/Tarvik/resource.jsonl.1", sample(3000, 3) + sample(4000, 4));
    // A line cut by a crash, another kind of line, and a line still being
    // written at the end.
    writeFile("/sdcard/Tarvik/resource.jsonl",
              sample(5000, 5) + "{\"type\":\"resource_sa\n" + "not json\n" + sample(6000, 6) +
                      "{\"type\":\"resource_sample\",\"epoch_ms\":7000");
    EXPECT_EQ(times(vdservice::readSamples(paths_, 0, 100)),
              (std::vector<long long>{1000, 2000, 3000, 4000, 5000, 6000}));
    // The time itself is excluded. Reading backwards meets 4000, then 3000, which ends the search
    // before resource.jsonl.2 is opened.
    EXPECT_EQ(times(vdservice::readSamples(paths_, 3000, 100)),
              (std::vector<long long>{4000, 5000, 6000}));
    // The newest whole sample has exactly this time, so the first one met already ends the search
    // with nothing collected.
    EXPECT_EQ(times(vdservice::readSamples(paths_, 6000, 100)), (std::vector<long long>{}));
    // At most the newest `limit`.
    EXPECT_EQ(times(vdservice::readSamples(paths_, 0, 3)),
              (std::vector<long long>{4000, 5000, 6000}));
}

// Reads of 256 KiB split some lines between two chunks. A line lost, doubled or torn there would
// change the count or break the run of times from 1 to 3000.
TEST_F(ResourcesTest, AFileLargerThanOneReadIsReadWhole) {
    std::string text;
    for (int i = 1; i <= 3000; ++i)
        text += sample(i, i % 100);  // about 600 KiB: several chunks
    writeFile("/sdcard/Tarvik/resource.jsonl", text);
    // The limit is well above 3000, so it cannot be what ends the reading.
    auto samples = vdservice::readSamples(paths_, 0, 10000);
    ASSERT_EQ(samples.size(), 3000u);
    for (size_t i = 0; i < samples.size(); ++i)
        ASSERT_EQ(samples[i].integer("epoch_ms"), static_cast<long long>(i + 1));
}

// Covers both ways to have nothing: files that cannot be opened, and a file of size 0, for which
// the read loop does not run.
TEST_F(ResourcesTest, NoFilesNoSamples) {
    EXPECT_TRUE(vdservice::readSamples(paths_, 0, 10).empty());
    writeFile("/sdcard/Tarvik/resource.jsonl", "");
    EXPECT_TRUE(vdservice::readSamples(paths_, 0, 10).empty());
}

}  // namespace
