// The line of configuration changes: each waits for those that asked before
// it, and one that gives up waiting holds nobody up.
#include "control/service/change_turns.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using vdservice::ChangeTurns;

TEST(ChangeTurnsTest, EachChangeWaitsForThoseBeforeItAndOneThatLeavesHoldsNobodyUp) {
    ChangeTurns turns;
    ChangeTurns::Turn first, second, third;
    turns.take(first);
    turns.take(second);
    turns.take(third);
    EXPECT_EQ(turns.ahead(first), 0u);
    EXPECT_EQ(turns.ahead(second), 1u);
    EXPECT_EQ(turns.ahead(third), 2u);
    // The second gives up before its turn: the third is next after the first.
    second.leave();
    EXPECT_FALSE(second.held());
    EXPECT_EQ(turns.ahead(third), 1u);
    // Nothing moves: the wait ends at its time.
    EXPECT_EQ(turns.waitForMove(third, ChangeTurns::Clock::now() + std::chrono::milliseconds(20)),
              1u);
    std::thread end([&] { first.leave(); });
    size_t ahead = 1;
    for (int round = 0; round < 100 && ahead > 0; ++round)
        ahead = turns.waitForMove(third, ChangeTurns::Clock::now() + std::chrono::seconds(1));
    end.join();
    EXPECT_EQ(ahead, 0u);
    // A turn ends with its scope.
    {
        ChangeTurns::Turn scoped;
        turns.take(scoped);
        EXPECT_EQ(turns.ahead(scoped), 1u);
    }
    ChangeTurns::Turn last;
    turns.take(last);
    EXPECT_EQ(turns.ahead(last), 1u);
}

}  // namespace
