// The daemon as a process exchanging its configuration with the controlling
// service: "config_get:" sends the document, "config_set:" fetches a new one,
// applies it, writes the file, answers with the result and restarts the
// modules whose settings changed.
#include <gtest/gtest.h>
#include <jansson.h>

#include <memory>
#include <string>
#include <vector>

#include "service/transaction_codes.h"
#include "tests/support/daemon_e2e_fixture.h"
#include "tests/support/device_fixtures.h"
#include "tests/support/fake_peer.h"
#include "tests/support/module_table_fixture.h"

namespace {

constexpr char kConfigFile[] = "/sdcard/Tarvik/config.json";

class ConfigExchangeE2eTest : public vdtest::DaemonE2eTest {
  protected:
    // Plug-ins, fixture script and version must be in place before boot() starts the daemon. Each
    // script line gives a module, a type, a setting name and its starting value; the tests search
    // for these values, a count of 2 and a filter of "*:V", and replace them.
    void SetUp() override {
        DaemonE2eTest::SetUp();
        vdtest::installPlugin(root_, "lib_vd_logcat.so");
        vdtest::installPlugin(root_, "lib_vd_recovery.so");
        vdtest::writeFixtureScript(root_,
                                   "LogcatModule int Main log file count=2\n"
                                   "LogcatModule string Main log filter=*:V\n"
                                   "RecoveryModule boolean Copy on start=false\n");
        peer_.setTarvikVersion("13.0.15.0");
        boot();
    }
};

// The module names of a document, in member order.
std::vector<std::string> moduleNames(const std::string& document) {
    // The keys belong to the parsed tree, so they are copied into strings before it is released.
    // Text that does not parse gives a null root, over which the loop does not run, and the result
    // is an empty list.
    std::vector<std::string> names;
    json_t* root = json_loads(document.c_str(), 0, nullptr);
    const char* key;
    json_t* value;
    json_object_foreach(root, key, value) {
        names.push_back(key);
    }
    json_decref(root);
    return names;
}

// Changes the first match only. A missing `from` fails the test but hands the text back unchanged,
// since an ASSERT cannot be used in a function that returns a value.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(ConfigExchangeE2eTest, ConfigGetSendsTheWholeDocumentInTableOrder) {
    command("config_get:");
    std::string document = lastSentDocument();
    // The table decides both the set and the order: this SetUp adds no plug-in for OneTouchModule,
    // yet its entry is there, with "Enable Module" at "false".
    EXPECT_EQ(moduleNames(document),
              (std::vector<std::string>{"Tarvik Settings", "LogcatModule", "RecoveryModule",
                                        "OneTouchModule"}));
    // One line, Jansson's compact form, every leaf a string.
    EXPECT_EQ(document.find('\n'), std::string::npos);
    EXPECT_NE(document.find("{\"name\": \"Main log file count\", \"type\": \"int\", "
                            "\"value\": \"2\", \"list\": []}"),
              std::string::npos);
    EXPECT_NE(document.find("\"OneTouchModule\": {\"settings\": [{\"name\": \"Enable Module\", "
                            "\"type\": \"boolean\", \"value\": \"false\", \"list\": []}"),
              std::string::npos);
    // The daemon took the product version from the service.
    EXPECT_NE(document.find("{\"name\": \"Json ver\", \"type\": \"string\", \"value\": "
                            "\"13.0.15.0\", \"list\": []}"),
              std::string::npos);
    EXPECT_EQ(moduleNames(readFile(kConfigFile)), moduleNames(document));
}

TEST_F(ConfigExchangeE2eTest, ConfigSetAppliesWritesAnswersAndRestarts) {
    // Modules have to be running first, or the exchange would have nothing to restart.
    command("start:");
    command("config_get:");
    std::string changed = replaced(lastSentDocument(),
                                   "\"Main log file count\", \"type\": \"int\", \"value\": \"2\"",
                                   "\"Main log file count\", \"type\": \"int\", \"value\": \"5\"");
    // The document has to be with the peer before "config_set:", which makes the daemon fetch it.
    // It is the daemon's own document with one value changed from 2 to 5, so just one module
    // differs.
    peer_.setConfig(changed);
    // Both marks are taken after "start:" and "config_get:", so that what those caused is not
    // counted below.
    size_t sends = peer_.count(vdcode::sendConfig);
    std::string callsBefore = readFile("/data/fixture_calls.log");
    command("config_set:");

    EXPECT_EQ(peer_.count(vdcode::receiveConfig), 1u);
    // Written to the file and sent back.
    EXPECT_NE(readFile(kConfigFile)
                      .find("\"Main log file count\", \"type\": \"int\", \"value\": \"5\""),
              std::string::npos);
    ASSERT_GT(peer_.count(vdcode::sendConfig), sends);
    EXPECT_NE(
            lastSentDocument().find("\"Main log file count\", \"type\": \"int\", \"value\": \"5\""),
            std::string::npos);
    // Only the changed module is restarted, with its new value.
    std::string calls = readFile("/data/fixture_calls.log").substr(callsBefore.size());
    EXPECT_NE(calls.find("LogcatModule prestop\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("LogcatModule start "), std::string::npos) << calls;
    EXPECT_NE(calls.find("Main log file count:int=5"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("RecoveryModule stop"), std::string::npos) << calls;
    std::vector<int> states = vdtest::reportedStates(peer_);
    // The size check keeps end() - 2 inside the vector. Only the last two states are compared, as
    // "start:" may have reported others before them.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(std::vector<int>(states.end() - 2, states.end()), (std::vector<int>{2, 1}));
}

TEST_F(ConfigExchangeE2eTest, ADocumentWithAModuleMissingIsResetThenAppliedWhereItFits) {
    command("config_get:");
    std::string document = lastSentDocument();
    // Drop RecoveryModule and change a value of LogcatModule.
    json_t* root = json_loads(document.c_str(), 0, nullptr);
    ASSERT_NE(root, nullptr);
    json_object_del(root, "RecoveryModule");
    char* text = json_dumps(root, 0);
    // Three modules come back where four were sent, which the daemon logs. `text` is copied into a
    // string here, as the buffer from json_dumps() has to be released with free().
    std::string fewer =
            replaced(text, "\"Main log filter\", \"type\": \"string\", \"value\": \"*:V\"",
                     "\"Main log filter\", \"type\": \"string\", \"value\": \"*:E\"");
    free(text);
    json_decref(root);

    peer_.setConfig(fewer);
    command("config_set:");
    EXPECT_NE(daemon_->log().find("E vestrad: The number of elements in the recived Json string is "
                                  "not equal to the number sent"),
              std::string::npos);
    std::string file = readFile(kConfigFile);
    // RecoveryModule is back although the document lacked it, and the filter still took the
    // received "*:E", so the mismatch does not discard what fits.
    EXPECT_EQ(moduleNames(file), (std::vector<std::string>{"Tarvik Settings", "LogcatModule",
                                                           "RecoveryModule", "OneTouchModule"}));
    EXPECT_NE(file.find("\"Main log filter\", \"type\": \"string\", \"value\": \"*:E\""),
              std::string::npos);
    EXPECT_TRUE(daemon_->running());
}

TEST_F(ConfigExchangeE2eTest, AReceivedDocumentThatIsNoJsonKeepsTheDaemonUp) {
    // Cut off inside the array, so it cannot be parsed; the next "config_get:" must still list all
    // four modules.
    peer_.setConfig("{\"Tarvik Settings\": [");
    command("config_set:");
    command("config_get:");
    EXPECT_EQ(moduleNames(lastSentDocument()),
              (std::vector<std::string>{"Tarvik Settings", "LogcatModule", "RecoveryModule",
                                        "OneTouchModule"}));
    EXPECT_TRUE(daemon_->running());
}

// A "config_set:" whose document never arrives, or arrives in Latin-1,
// changes nothing: no setting goes back to its default.
TEST_F(ConfigExchangeE2eTest, ADocumentThatDoesNotArriveWholeChangesNothing) {
    command("config_get:");
    // 7 differs from the script's 2, so a fall back to the default would show. It has to be stored
    // first, or the failed exchanges below would prove nothing.
    std::string stored = replaced(lastSentDocument(),
                                  "\"Main log file count\", \"type\": \"int\", \"value\": \"2\"",
                                  "\"Main log file count\", \"type\": \"int\", \"value\": \"7\"");
    peer_.setConfig(stored);
    command("config_set:");
    const std::string seven = "\"Main log file count\", \"type\": \"int\", \"value\": \"7\"";
    ASSERT_NE(readFile(kConfigFile).find(seven), std::string::npos);

    // The service dies instead of answering; then it answers in Latin-1.
    peer_.dropNext(vdcode::receiveConfig);
    command("config_set:");
    // 0xE9 opens a three-byte sequence in UTF-8 and a quote cannot continue it, so this text is
    // not valid UTF-8.
    peer_.setConfig(replaced(stored, "\"value\": \"*:V\"", "\"value\": \"Caf\xe9\""));
    command("config_set:");

    EXPECT_NE(readFile(kConfigFile).find(seven), std::string::npos);
    command("config_get:");
    EXPECT_NE(lastSentDocument().find(seven), std::string::npos);
    // One line for the dropped answer and one for the Latin-1 text; the first exchange, which was
    // applied, adds none.
    EXPECT_EQ(vdtest::occurrences(daemon_->log(),
                                  "setConfig::no document to apply, the configuration stays as it "
                                  "was"),
              2u);
    EXPECT_TRUE(daemon_->running());
}

// One byte that is no UTF-8 would make the document unserialisable, after
// which nothing is written or sent again.
TEST_F(ConfigExchangeE2eTest, ServiceTextStaysUtf8InTheDocument) {
    // A filter without separators, cut to 3,999 bytes right inside an "é".
    std::string filter = std::string(3998, 'a') + "\xc3\xa9" + std::string(100, 'b');
    command("config_get:");
    peer_.setConfig(replaced(
            lastSentDocument(), "\"Main log filter\", \"type\": \"string\", \"value\": \"*:V\"",
            "\"Main log filter\", \"type\": \"string\", \"value\": \"" + filter + "\""));
    size_t sends = peer_.count(vdcode::sendConfig);
    command("config_set:");
    // A document that cannot be serialised is not sent, so the count must grow before the last one
    // is looked at.
    ASSERT_GT(peer_.count(vdcode::sendConfig), sends);
    // The "é" takes bytes 3998 and 3999, counted from 0, so 3,999 bytes would end after its first
    // half. The whole character is left out and 3,998 letters remain.
    std::string cut = "\"Main log filter\", \"type\": \"string\", \"value\": \"" +
                      std::string(3998, 'a') + "\"";
    EXPECT_NE(lastSentDocument().find(cut), std::string::npos);
    EXPECT_NE(readFile(kConfigFile).find(cut), std::string::npos);

    // A product version in Latin-1 (one byte per unit) arrives at the next start.
    peer_.setTarvikVersion("13.0 Caf\xe9");
    // The version is taken from the service at start, hence the second boot; the send count is
    // read again after it.
    boot();
    sends = peer_.count(vdcode::sendConfig);
    command("config_get:");
    ASSERT_GT(peer_.count(vdcode::sendConfig), sends);
    // The unit 0xE9 is U+00E9, which UTF-8 writes as the two bytes C3 A9.
    EXPECT_NE(lastSentDocument().find("\"Json ver\", \"type\": \"string\", \"value\": "
                                      "\"13.0 Caf\xc3\xa9\""),
              std::string::npos);
    EXPECT_NE(readFile(kConfigFile).find("13.0 Caf\xc3\xa9"), std::string::npos);
}

}  // namespace
