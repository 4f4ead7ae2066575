// Where a capture goes on after its last stored line, for outputs that
// repeat some stored lines, hold them twice, lost them, or carry no times.
#include "plugins/support/resume.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vdplugin::ResumeFilter;

// Lines "<time> <text>", the time a number.
bool keyOf(const std::string& line, uint64_t& key) {
    // Without digits strtoull leaves `end` at the start of the text. Digits must also be followed
    // directly by a space, so "5 b" gives 5 while "no time" carries no key.
    char* end = nullptr;
    unsigned long long value = strtoull(line.c_str(), &end, 10);
    if (end == line.c_str() || *end != ' ')
        return false;
    key = value;
    return true;
}

// Returns only the lines released during this call. The filter keeps its state, so a test can feed
// one output in several steps.
std::vector<std::string> feed(ResumeFilter& filter, const std::vector<std::string>& output) {
    std::vector<std::string> kept;
    for (const std::string& line : output)
        filter.take(line, kept);
    return kept;
}

using Lines = std::vector<std::string>;

TEST(ResumeFilter, DropsWhatIsStoredAlreadyAndKeepsWhatFollows) {
    struct Case {
        const char* what;
        Lines stored;
        Lines output;
        Lines kept;
    };
    const Case cases[] = {
            {"nothing stored", {}, {"1 a", "2 b"}, {"1 a", "2 b"}},
            {"output from the stored end's time on",
             {"1 a", "5 b", "5 c"},
             {"5 b", "5 c", "5 d", "6 e"},
             {"5 d", "6 e"}},
            {"lines of one time written out of order",
             {"4 a", "6 b", "5 c"},
             {"6 b", "5 c", "5 d", "4 e"},
             {"5 d", "4 e"}},
            {"a line stored twice in a row is met twice",
             {"3 x", "5 same", "5 same"},
             {"5 same", "5 same", "5 same", "6 y"},
             {"5 same", "6 y"}},
            {"the stored end is gone: only later lines",
             {"1 a", "5 b"},
             {"5 other", "6 c", "9 d"},
             {"6 c", "9 d"}},
            {"lines without a time after the stored end",
             {"5 b"},
             {"5 b", "no time", "6 c"},
             {"no time", "6 c"}},
    };
    // The slack is 2 throughout. In the out of order case "6 b" and "5 c" both count as the stored
    // end, so "6 b" is held, "5 c" meets the end, and even "4 e" passes after it. In the case of
    // the lost end, 6 is within 5 + 2 and waits, 9 is past it, and "5 other" is dropped as not
    // later than 5.
    for (const Case& c : cases) {
        ResumeFilter filter(c.stored, keyOf, 2);
        Lines kept = feed(filter, c.output);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(ResumeFilter, WaitsWithinTheSlackAndGivesUpPastItOrWhenToldTo) {
    Lines stored = {"10 a"};
    ResumeFilter filter(stored, keyOf, 2);
    // 12 equals 10 + 2 and so is not past the slack; 13 is the first key that ends the wait.
    Lines kept = feed(filter, {"10 other", "11 new", "12 new too"});
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(filter.resuming());
    kept = feed(filter, {"13 past the slack"});
    EXPECT_EQ(kept, (Lines{"11 new", "12 new too", "13 past the slack"}));
    EXPECT_FALSE(filter.resuming());

    ResumeFilter silent(stored, keyOf, 2);
    // Both lines are held, and giving up then drops "9 older", whose key is below the stored 10.
    EXPECT_TRUE(feed(silent, {"9 older", "11 new"}).empty());
    Lines rest;
    silent.giveUp(rest);
    EXPECT_EQ(rest, Lines{"11 new"});
    // Once the filter has given up, keys are no longer compared and an early time passes.
    EXPECT_EQ(feed(silent, {"9 anything now"}), Lines{"9 anything now"});

    // A stored end without a time is only met, never passed by time.
    ResumeFilter timeless(Lines{"no time"}, keyOf, 2);
    EXPECT_TRUE(feed(timeless, {"1 a", "99 b"}).empty());
    // Meeting the stored end discards both held lines, though 99 looks late, since they were
    // printed before it.
    EXPECT_EQ(feed(timeless, {"no time", "100 c"}), Lines{"100 c"});
}

}  // namespace
