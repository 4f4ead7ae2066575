#include "modules/run_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/transaction_codes.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/log_order.h"
#include "tests/support/module_table_fixture.h"

namespace {

class RunStateTest : public vdtest::ConfigTest {};

TEST_F(RunStateTest, TheStateStartsStopped) {
    EXPECT_EQ(table_.runState.load(), kStopped);
}

TEST_F(RunStateTest, NamesMapToStates) {
    const std::vector<std::pair<const char*, int>> cases = {
            {"running", kRunning},    {"stopped", kStopped},     {"transition", kTransition},
            {"Running", kTransition}, {"stopped ", kTransition}, {"", kTransition},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.first);
        table_.runState.reset(-1);
        table_.runState.updateState(test.first);
        EXPECT_EQ(table_.runState.load(), test.second);
    }
}

TEST_F(RunStateTest, EveryReportWithoutAServiceIsAnError) {
    setProperty("persist.sys.vd.debug_log", "true");
    table_.runState.updateState("running");
    table_.runState.sendCurrentState();
    EXPECT_EQ(table_.runState.load(), kRunning);
    // sendCurrentState reports too, and changes nothing; the thread tells
    // the absence once.
    EXPECT_TRUE(vdtest::appearInOrder(
            logText(),
            {"D vestrad: updateState :BEGIN", "E vestrad: Failed to obtain a handle on vd_service",
             "D vestrad: updateState :END"}));
    EXPECT_EQ(vdtest::occurrences(logText(), "Failed to obtain a handle on vd_service"), 1u);
}

}  // namespace

namespace {

class RunStateReportTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_TRUE(peer_.start());
    }
    std::vector<int> reported() {
        std::vector<int> states;
        for (const auto& request : peer_.requests(vdcode::sendState)) {
            vdtest::RequestReader reader(request);
            states.push_back(reader.int32());
            EXPECT_TRUE(reader.ok());
            EXPECT_TRUE(reader.atEnd());
        }
        return states;
    }
    vdtest::FakePeer peer_;
};

TEST_F(RunStateReportTest, EveryStateIsReportedToTheService) {
    table_.runState.updateState("transition");
    table_.runState.updateState("running");
    table_.runState.updateState("stopped");
    table_.runState.updateState("Running");
    table_.runState.sendCurrentState();
    EXPECT_EQ(reported(), (std::vector<int>{2, 1, 0, 2, 2}));
    EXPECT_EQ(logText().find("Failed to obtain a handle on vd_service"), std::string::npos);
}

}  // namespace
