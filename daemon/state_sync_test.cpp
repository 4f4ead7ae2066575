#include "daemon/state_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/run_state.h"
#include "service/transaction_codes.h"
#include "tests/support/fake_peer.h"
#include "tests/support/module_table_fixture.h"

namespace {

class StateSyncTest : public vdtest::ModuleTableTest {
  protected:
    void SetUp() override {
        ModuleTableTest::SetUp();
        // Without a running peer the later checks would mean nothing, so a failed start ends the
        // test here.
        ASSERT_TRUE(peer_.start());
    }
    vdtest::FakePeer peer_;
};

TEST_F(StateSyncTest, AMismatchResendsTheDaemonsOwnState) {
    struct Case {
        int daemon;
        int service;
    };
    for (const Case& test :
         std::vector<Case>{{kStopped, 1}, {kRunning, 0}, {kTransition, 1}, {kStopped, -1}}) {
        SCOPED_TRACE(std::to_string(test.daemon) + " " + std::to_string(test.service));
        peer_.clearRequests();
        table_.runState.reset(test.daemon);
        peer_.setState(test.service);
        syncServiceState(table_);
        EXPECT_EQ(peer_.count(vdcode::getState), 1u);
        EXPECT_EQ(vdtest::reportedStates(peer_), std::vector<int>{test.daemon});
        // The daemon's state is never taken over from the service.
        EXPECT_EQ(table_.runState.load(), test.daemon);
    }
    std::string log = logText();
    EXPECT_EQ(vdtest::occurrences(log, "E vestrad: state mismatch \n"), 4u);
    EXPECT_NE(log.find("D vestrad: Current vestrad state is 0 and service state is 1\n"),
              std::string::npos);
}

TEST_F(StateSyncTest, AgreementSendsNothing) {
    table_.runState.reset(kRunning);
    peer_.setState(1);
    syncServiceState(table_);
    EXPECT_TRUE(vdtest::reportedStates(peer_).empty());
    EXPECT_EQ(logText().find("state mismatch"), std::string::npos);
    EXPECT_NE(logText().find("D vestrad: Current vestrad state is 1 and service state is 1\n"),
              std::string::npos);
}

TEST_F(StateSyncTest, WithoutTheServiceNothingIsCompared) {
    peer_.stop();
    syncServiceState(table_);
    std::string log = logText();
    EXPECT_EQ(vdtest::occurrences(log, "E vestrad: Failed to obtain a handle on vd_service"), 1u);
    EXPECT_EQ(log.find("Current vestrad state is"), std::string::npos);
    EXPECT_EQ(log.find("state mismatch"), std::string::npos);
}

TEST_F(StateSyncTest, AnnouncingReportsWithoutWriting) {
    for (int state : {kStopped, kRunning, kTransition}) {
        table_.runState.reset(state);
        announceState(table_.runState);
        EXPECT_EQ(table_.runState.load(), state);
    }
    EXPECT_EQ(vdtest::reportedStates(peer_), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(vdtest::occurrences(logText(), "D vestrad: updateState :BEGIN"), 3u);
}

}  // namespace
