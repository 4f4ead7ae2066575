// The configuration's conversations with the controlling service, against
// the fake peer.
#include <gtest/gtest.h>

#include "config/config_defaults.h"
#include "config/config_loader.h"
#include "config/config_merge.h"
#include "config/config_reset.h"
#include "config/config_send.h"
#include "config/config_set.h"
#include "config/config_update.h"
#include "service/transaction_codes.h"
#include "tests/support/config_fixture.h"
#include "tests/support/fake_peer.h"

using namespace vdtest;

namespace {

class ConfigServiceTest : public vdtest::ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        ASSERT_TRUE(peer_.start());
        setProperty("persist.sys.vd.storage_path", "/sdcard/");
        store_.snoopChanged.store(false);
        installModules(
                {tarvikSettings(),
                 new TestModule("BTSnoopLogModule", {{"Choose Log Filter", "string", "f", {}}}),
                 new TestModule("Mod", {{"Count", "int", "1", {}}}), oneTouchModule()});
        base_ = document();
    }
    void TearDown() override {
        peer_.stop();
        ConfigTest::TearDown();
    }

    std::string sentText(size_t index) {
        return vdtest::RequestReader(peer_.request(vdcode::sendConfig, index)).charArray();
    }
    int intOf(uint32_t code, size_t index = 0) {
        return vdtest::RequestReader(peer_.request(code, index)).int32();
    }
    // The snoop module's enable entry set to `to` in the base document.
    std::string snoopEnable(const char* to) {
        // The start of the following entry is part of the pattern because the same value and list
        // text can occur in other modules.
        return replaced(base_,
                        "\"value\": \"true\", \"list\": []}, {\"name\": \"Choose Log Filter\"",
                        std::string("\"value\": \"") + to +
                                "\", \"list\": []}, {\"name\": \"Choose Log Filter\"");
    }

    vdtest::FakePeer peer_;
    std::string base_;
};

TEST_F(ConfigServiceTest, SendConfigDeliversTheDocumentOfTheTable) {
    sendConfig(store_);
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, 1));
    EXPECT_EQ(sentText(0), base_);
}

// Every "config_set:" ends with the document the daemon holds, also when it
// refuses what it received: the service waits for that answer.
TEST_F(ConfigServiceTest, ARefusedDocumentIsAnsweredWithTheCurrentOne) {
    const std::string cases[] = {
            "{\"Mod\": ",                                                   // cut short
            "Error",                                                        // a failed exchange
            "",                                                             // nothing
            replaced(base_, "\"value\": \"f\"", "\"value\": \"Caf\xe9\""),  // Latin-1
    };
    for (const std::string& received : cases) {
        SCOPED_TRACE(received.substr(0, 20));
        size_t sent = peer_.count(vdcode::sendConfig);
        std::vector<char> text = cText(received);
        EXPECT_FALSE(setConfig(store_, text.data()));
        ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, sent + 1));
        EXPECT_EQ(sentText(sent), base_);
    }

    // A table whose own defaults do not validate refuses every document.
    installModules({new TestModule("Odd", {{"Count", "int", "+5", {}}})});
    std::string odd = document();
    size_t sent = peer_.count(vdcode::sendConfig);
    std::vector<char> text = cText("{}");
    EXPECT_FALSE(setConfig(store_, text.data()));
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, sent + 1));
    EXPECT_EQ(sentText(sent), odd);
}

TEST_F(ConfigServiceTest, SetConfigAppliesAndSendsTheResultBack) {
    std::string received = replaced(base_, "\"Count\", \"type\": \"int\", \"value\": \"1\"",
                                    "\"Count\", \"type\": \"int\", \"value\": \"8\"");
    std::vector<char> text = cText(received);
    setConfig(store_, text.data());
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, 1));
    EXPECT_EQ(sentText(peer_.count(vdcode::sendConfig) - 1), received);
}

TEST_F(ConfigServiceTest, TheMergeStopsSnoopOnceWhenItIsSwitchedOff) {
    std::vector<char> off = cText(snoopEnable("false"));
    EXPECT_EQ(makeUpdateConfig(store_, off.data(), false), 1);
    EXPECT_EQ(peer_.count(vdcode::stopBTSnoop), 1u);
    EXPECT_EQ(peer_.count(vdcode::isBTSnooplogConfigChanged), 0u);
    std::vector<char> on = cText(base_);
    EXPECT_EQ(makeUpdateConfig(store_, on.data(), false), 1);
    ASSERT_EQ(peer_.count(vdcode::isBTSnooplogConfigChanged), 1u);
    EXPECT_EQ(intOf(vdcode::isBTSnooplogConfigChanged), 1);
    EXPECT_EQ(peer_.count(vdcode::stopBTSnoop), 1u);
}

TEST_F(ConfigServiceTest, UpdateConfigReportsSnoopChangesBothWays) {
    std::vector<char> off = cText(snoopEnable("false"));
    updateConfig(store_, off.data());
    EXPECT_EQ(peer_.count(vdcode::stopBTSnoop), 1u);
    std::vector<char> on = cText(base_);
    updateConfig(store_, on.data());
    ASSERT_EQ(peer_.count(vdcode::isBTSnooplogConfigChanged), 1u);
    EXPECT_EQ(intOf(vdcode::isBTSnooplogConfigChanged), 1);
    std::vector<char> filter = cText(replaced(base_, "\"value\": \"f\"", "\"value\": \"g\""));
    updateConfig(store_, filter.data());
    ASSERT_EQ(peer_.count(vdcode::isBTSnooplogConfigChanged), 2u);
    EXPECT_EQ(intOf(vdcode::isBTSnooplogConfigChanged, 1), 1);
}

TEST_F(ConfigServiceTest, ResetNotifiesStopsSnoopSendsAndReportsInTableOrder) {
    setValue("Mod", "Count", "4");
    setValue("Tarvik Settings", "Enable notifications", "false");
    resetToDefault(store_);
    EXPECT_EQ(peer_.count(vdcode::stopBTSnoop), 1u);
    ASSERT_EQ(peer_.count(vdcode::enableNotification), 1u);
    EXPECT_EQ(intOf(vdcode::enableNotification), 1);
    ASSERT_EQ(peer_.count(vdcode::updateResetToDefaultStatus), 1u);
    EXPECT_EQ(intOf(vdcode::updateResetToDefaultStatus), 1);
    EXPECT_EQ(sentText(peer_.count(vdcode::sendConfig) - 1), base_);
    std::vector<uint32_t> order;
    for (const auto& r : peer_.requests()) {
        if (r.code == vdcode::stopBTSnoop || r.code == vdcode::enableNotification ||
            r.code == vdcode::sendConfig || r.code == vdcode::updateResetToDefaultStatus)
            order.push_back(r.code);
    }
    // "Tarvik Settings" comes first in the table, the snoop module after it.
    EXPECT_EQ(order,
              (std::vector<uint32_t>{vdcode::enableNotification, vdcode::stopBTSnoop,
                                     vdcode::sendConfig, vdcode::updateResetToDefaultStatus}));
}

TEST_F(ConfigServiceTest, CorrectionsAskTheServiceWhetherACardIsPresent) {
    peer_.setSDcardPresent(1);
    updateConfigDefault(store_, true);
    EXPECT_GE(peer_.count(vdcode::isSDcardPresent), 1u);
    EXPECT_NE(logText().find("updateConfigDefault::is ext sdcard present == 1, isinternalSD "
                             "option enable == 0"),
              std::string::npos);
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendConfig, 1));
    EXPECT_EQ(sentText(peer_.count(vdcode::sendConfig) - 1), base_);
}

}  // namespace
