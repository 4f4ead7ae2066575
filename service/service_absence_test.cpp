#include "service/service_absence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "service/service_access.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

using Clock = vd::ServiceAbsence::Clock;
using Show = vd::ServiceAbsence::Show;
using std::chrono::seconds;

TEST(ServiceAbsenceTest, TheFirstFailureIsShownTheRestSummarisedOncePerPeriod) {
    struct Step {
        int at;        // seconds after the start
        bool found;    // the lookup found the service
        Show show;     // for failures
        size_t count;  // summarised, or failures of the absence at a find
    };
    const std::vector<Step> steps = {
            {0, false, Show::kLines, 0},    {1, false, Show::kNothing, 0},
            {59, false, Show::kNothing, 0}, {60, false, Show::kSummary, 3},
            {61, false, Show::kNothing, 0}, {200, false, Show::kSummary, 2},
            {201, true, Show::kNothing, 6}, {202, true, Show::kNothing, 0},
            {203, false, Show::kLines, 0},  {204, false, Show::kNothing, 0},
    };
    vd::ServiceAbsence absence;
    Clock::time_point start = Clock::now();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        if (step.found) {
            size_t failures = 0;
            EXPECT_EQ(absence.found(failures), step.count > 0);
            EXPECT_EQ(failures, step.count);
            continue;
        }
        EXPECT_EQ(absence.failed(start + seconds(step.at), seconds(60)), step.show);
        if (step.show == Show::kSummary) {
            EXPECT_EQ(absence.summarised(), step.count);
        }
    }
}

class ServiceAbsenceLogTest : public vdtest::DeviceRootTest {
  protected:
    void TearDown() override {
        host::testing::setTimeScale(1.0);
        DeviceRootTest::TearDown();
    }
};

TEST_F(ServiceAbsenceLogTest, EachThreadTellsAnAbsenceOnceAndItsEndOnce) {
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(service_.serviceOrLog(), nullptr);
    // The lookup's own line (here: no service manager yet) is told once too.
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle to the "), 1u);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 1u);
    // Another caller on the thread has a line of its own, told once too.
    service_.serviceOrLog("generateBackup::Failed to obtain a handle on vd_service");
    service_.serviceOrLog("generateBackup::Failed to obtain a handle on vd_service");
    EXPECT_EQ(logCount("E vestrad: generateBackup::Failed to obtain a handle on vd_service\n"), 1u);
    // Another thread tells its own absence.
    std::thread([&] { service_.serviceOrLog(); }).join();
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 2u);
    EXPECT_EQ(logCount("more times"), 0u);

    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    EXPECT_NE(service_.serviceOrLog(), nullptr);
    EXPECT_NE(service_.serviceOrLog(), nullptr);
    EXPECT_EQ(logCount("I vestrad: vd_service is back: obtained a handle on it after 52 failed "
                       "attempts\n"),
              1u);
    peer.stop();
    EXPECT_EQ(service_.serviceOrLog(), nullptr);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 3u);
}

TEST_F(ServiceAbsenceLogTest, ASummaryStandsForTheFailuresOfThePeriod) {
    // A minute of a nanosecond scale is over before the next lookup.
    host::testing::setTimeScale(1e-12);
    service_.serviceOrLog();
    service_.serviceOrLog();
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service\n"), 1u);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service ... 1 more times\n"),
              1u);
    // A silent caller's failures are summarised with the common line.
    service_.serviceOrLog(nullptr);
    EXPECT_EQ(logCount("E vestrad: Failed to obtain a handle on vd_service ... 1 more times\n"),
              2u);
}

}  // namespace
