// Every operation of the proxy against the fake peer on the real transport:
// the exact request bytes, each reply shape's success and failure, the debug
// lines, and the edge cases of the narrow strings and string vectors.
#include "service/Bpvd_service.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "logging/debug_singleton.h"
#include "service/Ivd_service.h"
#include "service/transaction_codes.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"

namespace {

using android::Parcel;
using android::sp;
using android::String16;
using Bytes = std::vector<uint8_t>;
namespace reply = vdtest::reply;

// The reply forms, named as in the proxy's header. Wan is a header and a bare value where -1 means
// failure, None a reply that is not read, and Void a result the caller never sees. Only the
// status-word test acts on the shape; the other tests treat all rows alike.
enum class Shape { H, HI, HN, SN, SI, SM, SV, Wan, None, Void };

// One row of the operation table that the table-driven tests walk. The rows are filled by
// position, so a member added or moved here must be changed in every row and in the three row
// builders.
struct Op {
    const char* name;
    uint32_t code;
    Shape shape;
    // Written by hand for each row, apart from the proxy's own writers, so an error in a writer
    // shows up as a byte difference.
    std::function<void(Parcel&)> fields;  // the request after the token
    Parcel reply;                         // a successful reply
    std::function<std::string(Ivd_service&)> call;
    std::string onSuccess;  // what `call` reports with `reply`
    // One text serves all three kinds of failure, as the proxy does not let its caller tell them
    // apart. For operations whose result is dropped or fixed it equals `onSuccess`.
    std::string onFailure;  // with an exception, a bad status or a dead peer
    std::string debugLine;  // printed before the transaction ("" for none)
};

using Call = std::function<std::string(Ivd_service&)>;

// Turns the result into text, so that rows with different return types can share one comparison.
Call intResult(std::function<int(Ivd_service&)> f) {
    return [f](Ivd_service& s) { return std::to_string(f(s)); };
}
Call textResult(std::function<std::string(Ivd_service&)> f) {
    return f;
}
// The preset "untouched" makes a failure visible as "-1|untouched"; a proxy that cleared the
// output before failing would give "-1|".
Call stringOut(std::function<int(Ivd_service&, std::string&)> f) {
    return [f](Ivd_service& s) {
        std::string value = "untouched";
        int r = f(s, value);
        return std::to_string(r) + "|" + value;
    };
}
// 777 plays the part of "untouched" for integers: no reply in the table carries it, so seeing it
// proves that nothing was stored.
Call intOut(std::function<int(Ivd_service&, int&)> f) {
    return [f](Ivd_service& s) {
        int value = 777;
        int r = f(s, value);
        return std::to_string(r) + "|" + std::to_string(value);
    };
}
// With no result to compare, "done" only shows that the call returned, which matters for the
// exception and dead-peer runs.
Call noResult(std::function<void(Ivd_service&)> f) {
    return [f](Ivd_service& s) {
        f(s);
        return std::string("done");
    };
}

void none(Parcel&) {}
// The fixed 1 that the string and integer getters send. getCpuTemp's row borrows it because that
// row asks for `which` 1.
void one(Parcel& p) {
    p.writeInt32(1);
}
std::function<void(Parcel&)> int32Field(int32_t v) {
    return [v](Parcel& p) { p.writeInt32(v); };
}
// A char-array string: n, then one 32-bit word per byte.
void charArray(Parcel& p, const std::string& text) {
    // A second encoder, separate from the proxy's writeString, so the two check each other.
    p.writeInt32(static_cast<int32_t>(text.size()));
    // Reading through unsigned char keeps byte 0xE9 as the word 0x000000E9. A signed char would
    // write 0xFFFFFFE9.
    for (unsigned char c : text)
        p.writeInt32(c);
}
std::function<void(Parcel&)> charArrayField(const std::string& text) {
    return [text](Parcel& p) { charArray(p, text); };
}

// The code is printed in decimal: E(2) gives "Ivd_service transaction enabled: 2".
std::string E(uint32_t code) {
    return "Ivd_service transaction enabled: " + std::to_string(code);
}
std::string C(uint32_t code) {
    return "Ivd_service transaction connected: " + std::to_string(code);
}
// The spelling has to match the proxy's line letter for letter, since the test searches the log
// for this exact text.
std::string D(uint32_t code) {
    return "Ivd_service transaction discoveable: " + std::to_string(code);
}

// A status-carrying S+N operation.
Op snOp(const char* name, uint32_t code, int (Ivd_service::*f)(std::string&)) {
    // The reply text is made from the operation's name, so a row that got another operation's
    // answer would fail. For "dhcp" the peer sends "dhcp-value" and the call must report
    // "0|dhcp-value".
    return {name,
            code,
            Shape::SN,
            one,
            reply::statusNarrow(std::string(name) + "-value"),
            stringOut([f](Ivd_service& s, std::string& v) { return (s.*f)(v); }),
            "0|" + std::string(name) + "-value",
            "-1|untouched",
            E(code)};
}

// An H+I operation.
Op hiOp(const char* name, uint32_t code, int (Ivd_service::*f)(), std::string line) {
    // The debug line is a parameter because operations of this shape differ in its wording. The
    // reply value 5 cannot be confused with the failure result -1.
    return {name,
            code,
            Shape::HI,
            none,
            reply::int32(5),
            intResult([f](Ivd_service& s) {
                return (s.*f)(); }),
            "5",
            "-1",
            line};
}

// An H operation with no arguments.
Op hOp(const char* name, uint32_t code, int (Ivd_service::*f)()) {
    // The reply is a bare good header, so "0" comes from the header check alone.
    return {name, code,        Shape::H,
            none, reply::ok(), intResult([f](Ivd_service& s) { return (s.*f)(); }),
            "0",  "-1",        E(code)};
}

// Builds the table afresh for each test. A new operation needs a row here and a new total in the
// test that counts the rows.
std::vector<Op> operations() {
    namespace c = vdcode;
    std::vector<Op> ops;
    // The number in E(1) is written out, not taken from the constants. The request test uses the
    // same constant on both sides and would not notice a renumbered code, but the debug-line test
    // would.
    ops.push_back({"waitForResponse", c::waitForResponse, Shape::HN, none, reply::narrow("start:"),
                   textResult([](Ivd_service& s) { return s.waitForResponse(); }),
                   "start:", "Error", E(1)});
    ops.push_back({"sendConfig", c::sendConfig, Shape::H, charArrayField("{\"a\":1}"), reply::ok(),
                   intResult([](Ivd_service& s) { return s.sendConfig("{\"a\":1}"); }), "0", "-1",
                   E(2)});
    ops.push_back({"receiveConfig", c::receiveConfig, Shape::HN, none, reply::narrow("{}"),
                   textResult([](Ivd_service& s) { return s.receiveConfig(); }), "{}", "Error",
                   E(3)});
    ops.push_back({"sendState", c::sendState, Shape::H, int32Field(2), reply::ok(),
                   intResult([](Ivd_service& s) { return s.sendState(2); }), "0", "-1", E(4)});
    // Two strings in a row check that each carries its own length and that the name goes first.
    ops.push_back({"sendVersion", c::sendVersion, Shape::H,
                   [](Parcel& p) {
                       charArray(p, "ab");
                       charArray(p, "c");
                   },
                   reply::ok(), intResult([](Ivd_service& s) { return s.sendVersion("ab", "c"); }),
                   "0", "-1", E(5)});
    ops.push_back({"sendConfigErrorMessage", c::sendConfigErrorMessage, Shape::H,
                   charArrayField("bad value"), reply::ok(),
                   intResult([](Ivd_service& s) { return s.sendConfigErrorMessage("bad value"); }),
                   "0", "-1", E(6)});
    // Sends true, so the field must be 1; the isBTSnooplogConfigChanged row sends false and covers
    // the 0.
    ops.push_back({"enableNotification", c::enableNotification, Shape::H, int32Field(1),
                   reply::ok(),
                   intResult([](Ivd_service& s) { return s.enableNotification(true); }), "0", "-1",
                   E(7)});
    ops.push_back({"getState", c::getState, Shape::HI, none, reply::int32(2),
                   intResult([](Ivd_service& s) { return s.getState(); }), "2", "-1", E(8)});
    ops.push_back(hOp("startBTSnoop", c::startBTSnoop, &Ivd_service::startBTSnoop));
    ops.push_back(hOp("stopBTSnoop", c::stopBTSnoop, &Ivd_service::stopBTSnoop));
    // This debug line carries the code and the level, so it is written out in full instead of
    // through E.
    ops.push_back({"setTraceLevel", c::setTraceLevel, Shape::H, int32Field(3), reply::ok(),
                   intResult([](Ivd_service& s) { return s.setTraceLevel(3); }), "0", "-1",
                   "Ivd_service transaction enabled: 20 and 3"});
    ops.push_back({"isBTSnooplogConfigChanged", c::isBTSnooplogConfigChanged, Shape::H,
                   int32Field(0), reply::ok(),
                   intResult([](Ivd_service& s) { return s.isBTSnooplogConfigChanged(false); }),
                   "0", "-1", E(21)});
    ops.push_back(hiOp("bluetoothIsEnabled", c::bluetoothIsEnabled,
                       &Ivd_service::bluetoothIsEnabled, E(22)));
    // The only row with the "discoveable" wording.
    ops.push_back(hiOp("bluetoothIsDiscoverable", c::bluetoothIsDiscoverable,
                       &Ivd_service::bluetoothIsDiscoverable, D(23)));
    ops.push_back(hiOp("bluetoothIsConnected", c::bluetoothIsConnected,
                       &Ivd_service::bluetoothIsConnected, C(24)));
    // The failure text is INT32_MIN in decimal, the value ambientLight gives to callHI in place of
    // -1.
    ops.push_back({"ambientLight", c::ambientLight, Shape::HI, none, reply::int32(300),
                   intResult([](Ivd_service& s) { return s.ambientLight(); }), "300", "-2147483648",
                   C(25)});
    ops.push_back({"stopAmbientLight", c::stopAmbientLight, Shape::Void, none, reply::ok(),
                   noResult([](Ivd_service& s) { s.stopAmbientLight(); }), "done", "done", C(26)});
    // The reply is a plain header and int32, yet the request carries a 1 and the value comes back
    // through a reference. -70 must be reported as success, since -1 is the one value that means
    // failure.
    ops.push_back({"wanSignalStrength", c::wanSignalStrength, Shape::Wan, one, reply::int32(-70),
                   intOut([](Ivd_service& s, int& v) { return s.wanSignalStrength(v); }), "0|-70",
                   "-1|777", E(27)});
    ops.push_back({"foregroundApplication", c::foregroundApplication, Shape::SM, int32Field(2),
                   reply::statusMulti({"com.a", "com.b"}),
                   [](Ivd_service& s) {
                       // Three slots for two names: the third must keep its text, which shows that
                       // nothing is written beyond the reply's count.
                       std::string apps[3] = {"untouched", "untouched", "untouched"};
                       int r = s.foregroundApplication(apps, 3);
                       return std::to_string(r) + "|" + apps[0] + "," + apps[1] + "," + apps[2];
                   },
                   "0|com.a,com.b,untouched", "-1|untouched,untouched,untouched", E(28)});
    ops.push_back(snOp("serialNumber", c::serialNumber, &Ivd_service::serialNumber));
    ops.push_back(snOp("modelNumber", c::modelNumber, &Ivd_service::modelNumber));
    ops.push_back(snOp("bspNumber", c::bspNumber, &Ivd_service::bspNumber));
    // Unlike the wanSignalStrength reply, this one has a status word and a skipped int32 in front
    // of the value.
    ops.push_back({"wifiSignalStrength", c::wifiSignalStrength, Shape::SI, one,
                   reply::statusInt(-55),
                   intOut([](Ivd_service& s, int& v) { return s.wifiSignalStrength(v); }), "0|-55",
                   "-1|777", E(32)});
    ops.push_back(snOp("dhcp", c::dhcp, &Ivd_service::dhcp));
    ops.push_back(snOp("gateway", c::gateway, &Ivd_service::gateway));
    ops.push_back(snOp("getDefaultDirPath", c::getDefaultDirPath, &Ivd_service::getDefaultDirPath));
    ops.push_back(
            hiOp("isSDcardPresent", c::isSDcardPresent, &Ivd_service::isSDcardPresent, E(36)));
    ops.push_back(snOp("getSDcardPath", c::getSDcardPath, &Ivd_service::getSDcardPath));
    ops.push_back(snOp("getTarvikVersion", c::getTarvikVersion, &Ivd_service::getTarvikVersion));
    ops.push_back(hiOp("isUserValidToDeploy", c::isUserValidToDeploy,
                       &Ivd_service::isUserValidToDeploy, E(39)));
    ops.push_back({"updateValidUserStatus", c::updateValidUserStatus, Shape::H, int32Field(1),
                   reply::ok(),
                   intResult([](Ivd_service& s) { return s.updateValidUserStatus(true); }), "0",
                   "-1", E(40)});
    ops.push_back(
            snOp("getQcMetaIdVersion", c::getQcMetaIdVersion, &Ivd_service::getQcMetaIdVersion));
    ops.push_back({"setQcMetaIdVersion", c::setQcMetaIdVersion, Shape::H, charArrayField("1.2"),
                   reply::ok(),
                   intResult([](Ivd_service& s) { return s.setQcMetaIdVersion("1.2"); }), "0", "-1",
                   E(42)});
    ops.push_back(hOp("resetToDefault", c::resetToDefault, &Ivd_service::resetToDefault));
    ops.push_back({"deleteZqLogs", c::deleteZqLogs, Shape::SI, one, reply::statusInt(2),
                   intOut([](Ivd_service& s, int& v) { return s.deleteZqLogs(v); }), "0|2",
                   "-1|777", E(44)});
    ops.push_back(hiOp("getDeleteLogsParam", c::getDeleteLogsParam,
                       &Ivd_service::getDeleteLogsParam, E(46)));
    ops.push_back({"updateZqBugreportStatus", c::updateZqBugreportStatus, Shape::Void,
                   [](Parcel& p) {
                       p.writeInt32(1);
                       p.writeString16(String16("OK"));
                       // Three UTF-16 units, while the call passes the four UTF-8 bytes of the
                       // same text. The row passes only if the proxy decodes UTF-8 and does not
                       // widen byte by byte.
                       p.writeString16(String16(u"Zq\u00E9", 3));
                   },
                   reply::ok(), noResult([](Ivd_service& s) {
                       s.updateZqBugreportStatus(1, "OK", "Zq\xC3\xA9");
                   }),
                   "done", "done", E(47)});
    // Success and failure are both "0" because the proxy does not look at this reply; the row
    // still checks the request bytes.
    ops.push_back({"getAppNameFromPackageName", c::getAppNameFromPackageName, Shape::None,
                   charArrayField("com.x"), reply::ok(),
                   intResult([](Ivd_service& s) { return s.getAppNameFromPackageName("com.x"); }),
                   "0", "0", E(48)});
    ops.push_back(snOp("returnForegroundAppName", c::returnForegroundAppName,
                       &Ivd_service::returnForegroundAppName));
    ops.push_back(snOp("isOrgOwnedDevice", c::isOrgOwnedDevice, &Ivd_service::isOrgOwnedDevice));
    ops.push_back(snOp("isUSBDisallowEnabled", c::isUSBDisallowEnabled,
                       &Ivd_service::isUSBDisallowEnabled));
    ops.push_back({"updateResetToDefaultStatus", c::updateResetToDefaultStatus, Shape::Void,
                   int32Field(1), reply::ok(),
                   noResult([](Ivd_service& s) { s.updateResetToDefaultStatus(true); }), "done",
                   "done", E(52)});
    ops.push_back({"updateDeleteLogsStatus", c::updateDeleteLogsStatus, Shape::Void, int32Field(4),
                   reply::ok(), noResult([](Ivd_service& s) { s.updateDeleteLogsStatus(4); }),
                   "done", "done", C(53)});
    ops.push_back(snOp("returnSecurePassword", c::returnSecurePassword,
                       &Ivd_service::returnSecurePassword));
    ops.push_back({"updateBackupLogStatus", c::updateBackupLogStatus, Shape::Void,
                   [](Parcel& p) {
                       p.writeInt32(0);
                       p.writeString16(String16("done"));
                       p.writeString16(String16("/sdcard/x.zip"));
                   },
                   reply::ok(), noResult([](Ivd_service& s) {
                       s.updateBackupLogStatus(0, "done", "/sdcard/x.zip");
                   }),
                   "done", "done", C(55)});
    ops.push_back(snOp("getCopeModeUserID", c::getCopeModeUserID, &Ivd_service::getCopeModeUserID));
    ops.push_back({"updateDeployConfigStatus", c::updateDeployConfigStatus, Shape::Void,
                   [](Parcel& p) {
                       p.writeInt32(2);
                       p.writeString16(String16("deployed"));
                   },
                   reply::ok(),
                   noResult([](Ivd_service& s) { s.updateDeployConfigStatus(2, "deployed"); }),
                   "done", "done", C(57)});
    ops.push_back(snOp("isBackupNowKeepACopy", c::isBackupNowKeepACopy,
                       &Ivd_service::isBackupNowKeepACopy));
    // The final 3 in the reply is the int32 behind the list and becomes the call's result. The
    // text "\xC5\x81" is one character beyond Latin-1, so it checks the way back from UTF-16 to
    // UTF-8.
    ops.push_back({"getCpuTemp", c::getCpuTemp, Shape::SV, one,
                   reply::statusVector({"45.5", "cpu\xC5\x81"}, 3),
                   [](Ivd_service& s) {
                       // On success the old entry must be gone, which shows that the list is
                       // replaced and not appended to; on failure it must still be there.
                       std::vector<std::string> values = {"untouched"};
                       int r = s.getCpuTemp(values, 1);
                       std::string out = std::to_string(r) + "|";
                       for (size_t i = 0; i < values.size(); ++i)
                           out += (i ? "," : "") + values[i];
                       return out;
                   },
                   "3|45.5,cpu\xC5\x81", "-1|untouched", ""});
    // The row sets the text itself, over the helper's "untouched", because this operation sends
    // it. It must come back unchanged in both outcomes.
    ops.push_back({"getNetworkOperator", c::getNetworkOperator, Shape::H,
                   [](Parcel& p) { p.writeString16(String16("310260")); }, reply::ok(),
                   stringOut([](Ivd_service& s, std::string& v) {
                       v = "310260";
                       return s.getNetworkOperator(v);
                   }),
                   "0|310260", "-1|310260", E(60)});
    ops.push_back({"getNetworkType", c::getNetworkType, Shape::H,
                   [](Parcel& p) { p.writeString16(String16("LTE")); }, reply::ok(),
                   stringOut([](Ivd_service& s, std::string& v) {
                       v = "LTE";
                       return s.getNetworkType(v);
                   }),
                   "0|LTE", "-1|LTE", E(61)});
    return ops;
}

Bytes bytesOf(const Parcel& p) {
    return Bytes(p.data(), p.data() + p.dataSize());
}

// Builds the request the peer should see: the interface token, then the row's fields.
Bytes expectedRequest(const Op& op) {
    Parcel p;
    // The name is spelled out instead of read from Ivd_service::descriptor, so a changed
    // descriptor, which would break the protocol with the peer, fails this comparison.
    p.writeInterfaceToken(String16("com.zentrik.vd.Ivd_service"));
    op.fields(p);
    return bytesOf(p);
}

// A reply whose status word refuses, for the status-carrying shapes.
Parcel badStatusReply(Shape shape) {
    // Each refusing reply has status 1 and a full body, so a reader that skipped the status check
    // would return the body and fail the test.
    switch (shape) {
        case Shape::SN:
            return reply::statusNarrow("refused", 1);
        case Shape::SI:
            return reply::statusInt(5, 1);
        case Shape::SM:
            return reply::statusMulti({"refused"}, 1);
        case Shape::SV:
            return reply::statusVector({"refused"}, 9, 1);
        default:
            // Not reached as long as carriesStatus lists the same four shapes. A shape added only
            // there would get an empty reply here instead of a refusing one.
            return Parcel();
    }
}

bool carriesStatus(Shape shape) {
    return shape == Shape::SN || shape == Shape::SI || shape == Shape::SM || shape == Shape::SV;
}

// Runs the proxy against a fake peer inside a device root. Each test starts with its own peer, a
// connected proxy and the debug flag as the previous teardown left it, which is off.
class Proxy : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        // The base class sets up first and tears down last, so the peer and the proxy live
        // entirely within its device root.
        DeviceRootTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // peer.
        ASSERT_TRUE(peer_.start());
        fresh();
    }
    void TearDown() override {
        // The reverse of SetUp: the proxy lets go of its binder before the peer behind it stops.
        proxy_ = nullptr;
        peer_.stop();
        // The flag belongs to a process-wide singleton. Left on, it would leak debug lines into
        // later tests that expect none.
        debugSingleton::getInstance().debugLog = false;
        DeviceRootTest::TearDown();
    }
    // Asks for the interface again, which the dead-peer test needs for every row.
    void fresh() {
        proxy_ = Ivd_service::getInterface();
        // In a helper this assertion ends only the helper, not the test that called it.
        ASSERT_NE(proxy_, nullptr);
    }
    void debugOn() { debugSingleton::getInstance().debugLog = true; }
    // What the log gained while `f` ran.
    std::string logDuring(const std::function<void()>& f) {
        // Remembers the length and returns what was added after it, so lines from earlier steps of
        // the test cannot satisfy or spoil a search. This relies on the log only growing.
        size_t before = logText().size();
        f();
        return logText().substr(before);
    }

    vdtest::FakePeer peer_;
    sp<Ivd_service> proxy_;
};

TEST_F(Proxy, TableCoversAll51OperationsWithDistinctCodes) {
    std::vector<Op> ops = operations();
    ASSERT_EQ(ops.size(), 51u);
    for (size_t i = 0; i < ops.size(); ++i) {
        // Starting at i + 1 compares each pair once and never a row with itself.
        for (size_t j = i + 1; j < ops.size(); ++j)
            EXPECT_NE(ops[i].code, ops[j].code) << ops[i].name << " " << ops[j].name;
        // The proxy must not use codes 9 to 17, nor 45. Taking these ten from the range 1 to 61
        // leaves exactly 51 codes.
        EXPECT_FALSE(ops[i].code >= 9 && ops[i].code <= 17) << ops[i].name;
        EXPECT_NE(ops[i].code, 45u) << ops[i].name;
    }
}

TEST_F(Proxy, EveryOperationSendsItsExactRequestAndReadsItsReply) {
    for (const Op& op : operations()) {
        peer_.setReply(op.code, op.reply);
        // Cleared for each row, so the count of one below belongs to this call and would reveal a
        // second transaction.
        peer_.clearRequests();
        EXPECT_EQ(op.call(*proxy_), op.onSuccess) << op.name;
        std::vector<vdtest::PeerRequest> sent = peer_.requests();
        // Has to be fatal, because the lines below index the first request.
        ASSERT_EQ(sent.size(), 1u) << op.name;
        EXPECT_EQ(sent[0].code, op.code) << op.name;
        EXPECT_EQ(sent[0].flags, 0u) << op.name;
        // A comparison of whole requests: a missing, extra or reordered field fails even when the
        // reply is read correctly.
        EXPECT_EQ(sent[0].data, expectedRequest(op)) << op.name;
    }
}

TEST_F(Proxy, EveryOperationTakesItsFailurePathOnAnException) {
    for (const Op& op : operations()) {
        // The reply holds an exception header, so every reader must stop there, whatever the shape
        // expects next.
        peer_.setReply(op.code, reply::exception(android::EX_ILLEGAL_STATE));
        EXPECT_EQ(op.call(*proxy_), op.onFailure) << op.name;
    }
}

TEST_F(Proxy, StatusCarryingOperationsFailOnABadStatusWord) {
    for (const Op& op : operations()) {
        // The other shapes have no status word, so there is nothing to refuse in them.
        if (!carriesStatus(op.shape))
            continue;
        peer_.setReply(op.code, badStatusReply(op.shape));
        std::string log = logDuring([&] { EXPECT_EQ(op.call(*proxy_), op.onFailure) << op.name; });
        // The debug flag is off here, so this also shows that a refusal is logged as an error,
        // where an exception on an H reply would stay silent.
        EXPECT_NE(log.find("E vestrad: Ivd_service return status was bad"), std::string::npos)
                << op.name;
    }
}

TEST_F(Proxy, EveryOperationTakesItsFailurePathWhenThePeerDiesBeforeReplying) {
    for (const Op& op : operations()) {
        // The peer drops the connection instead of replying, which leaves the proxy with an empty
        // reply. For all rows but getCpuTemp the failure must come from reading that reply, since
        // the status is dropped.
        peer_.dropNext(op.code);
        // Without a new connection, the rows after the first would fail because of the earlier
        // drop and prove nothing about their own request.
        fresh();  // the dropped connection stays dead
        EXPECT_EQ(op.call(*proxy_), op.onFailure) << op.name;
        // Exactly one: the request did reach the peer, and the proxy did not send it again after
        // the loss.
        EXPECT_EQ(peer_.count(op.code), 1u) << op.name;
        peer_.clearRequests();
    }
}

TEST_F(Proxy, DebugLinesNameTheCodeBeforeEachTransaction) {
    debugOn();
    for (const Op& op : operations()) {
        peer_.setReply(op.code, op.reply);
        std::string log = logDuring([&] { op.call(*proxy_); });
        // Only getCpuTemp has no line, and for it the common prefix must be absent altogether.
        if (op.debugLine.empty()) {
            EXPECT_EQ(log.find("Ivd_service transaction"), std::string::npos) << op.name;
        } else {
            // The level in front and the newline behind pin down the whole message. Without the
            // newline, "enabled: 2" would also be found in "enabled: 20".
            EXPECT_NE(log.find(" D vestrad: " + op.debugLine + "\n"), std::string::npos)
                    << op.name << ": " << log;
        }
    }
}

TEST_F(Proxy, WithoutTheDebugFlagNoDebugLineIsPrinted) {
    for (const Op& op : operations()) {
        // The successful reply keeps error lines out of the way, so the search below is about the
        // debug level alone.
        peer_.setReply(op.code, op.reply);
        std::string log = logDuring([&] { op.call(*proxy_); });
        EXPECT_EQ(log.find(" D vestrad: "), std::string::npos) << op.name << ": " << log;
    }
}

// Shows the two ways an exception is logged: replies read in the proxy report it at debug level,
// and status-carrying replies report it as an error that appears without the flag.
TEST_F(Proxy, ExceptionMessagesCarryTheExceptionCode) {
    struct Case {
        const char* what;
        bool debug;
        uint32_t code;
        std::function<void(Ivd_service&)> call;
        // Each of these must appear as the end of a log line, and none of `absent` may appear
        // anywhere.
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
            {"H with debug",
             true,
             vdcode::sendState,
             [](Ivd_service& s) { s.sendState(1); },
             {"D vestrad: vd_service got an exception -5"},
             {}},
            {"H+N with debug",
             true,
             vdcode::receiveConfig,
             [](Ivd_service& s) { s.receiveConfig(); },
             {"D vestrad: vd_service got an exception -5"},
             {}},
            {"H without debug",
             false,
             vdcode::getState,
             [](Ivd_service& s) { s.getState(); },
             {},
             {"got an exception"}},
            {"S+N without debug",
             false,
             vdcode::dhcp,
             [](Ivd_service& s) {
                 std::string v;
                 s.dhcp(v);
             },
             {"E vestrad: Ivd_service got an exception -5"},
             {}},
            {"S+V",
             false,
             vdcode::getCpuTemp,
             [](Ivd_service& s) {
                 // One exception gives three error lines, one from each layer it passes: the
                 // status check, the list reader and getCpuTemp itself.
                 std::vector<std::string> v;
                 s.getCpuTemp(v, 0);
             },
             {"E vestrad: Ivd_service got an exception -5",
              "E vestrad: readStringVector validation failed.",
              "E vestrad: Failed to read string vector from reply."},
             {}},
    };
    for (const Case& c : cases) {
        // Set in both directions, because an earlier case may have turned the flag on.
        debugSingleton::getInstance().debugLog = c.debug;
        // EX_ILLEGAL_STATE is the -5 that the expected lines end in.
        peer_.setReply(c.code, reply::exception(android::EX_ILLEGAL_STATE));
        std::string log = logDuring([&] { c.call(*proxy_); });
        for (const std::string& line : c.lines)
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << c.what << ": " << log;
        for (const std::string& text : c.absent)
            EXPECT_EQ(log.find(text), std::string::npos) << c.what << ": " << log;
    }
}

TEST_F(Proxy, CharArrayStringsWidenEachByteWithoutSignExtension) {
    struct Case {
        // The expected fields are little-endian words: the length, then one word per byte. With
        // sign extension, 0xE9 would arrive as E9 FF FF FF instead of E9 00 00 00.
        const char* text;
        Bytes fields;
    } cases[] = {
            {"", Bytes{0, 0, 0, 0}},
            {"\xE9", Bytes{1, 0, 0, 0, 0xE9, 0, 0, 0}},
            {"a\xFF", Bytes{2, 0, 0, 0, 'a', 0, 0, 0, 0xFF, 0, 0, 0}},
    };
    Bytes token;
    {
        // Every request starts with the token, so its bytes are made once and put in front of each
        // case's fields.
        Parcel p;
        p.writeInterfaceToken(Ivd_service::descriptor);
        token = bytesOf(p);
    }
    for (const Case& c : cases) {
        peer_.clearRequests();
        EXPECT_EQ(proxy_->sendConfig(c.text), 0);
        Bytes expected = token;
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(peer_.lastRequest(vdcode::sendConfig).data, expected) << c.text;
        vdtest::RequestReader reader(peer_.lastRequest(vdcode::sendConfig));
        EXPECT_EQ(reader.charArray(), c.text);
        // atEnd shows that no terminator or padding follows the last character's word.
        EXPECT_TRUE(reader.ok() && reader.atEnd());
    }
    // A null text is sent as the empty one.
    EXPECT_EQ(proxy_->sendConfig(nullptr), 0);
    // The proxy takes null as length 0, so the peer cannot tell it from "".
    EXPECT_EQ(vdtest::RequestReader(peer_.lastRequest(vdcode::sendConfig)).charArray(), "");
}

// A narrow-string reply built by hand: header 0, then `n`, then `units`.
Parcel narrowReply(bool status, int32_t n, const std::u16string& units) {
    Parcel p;
    p.writeNoException();
    // The status word and the int32 that the reader skips, both 0. With them the same string
    // serves an S+N reply, without them an H+N one.
    if (status) {
        p.writeInt32(0);
        p.writeInt32(0);
    }
    // `n` is independent of the number of units, so a case can announce a length that the reply
    // does not hold.
    p.writeInt32(n);
    Bytes bytes;
    for (char16_t u : units) {
        // Low byte first, the order in which the proxy picks one byte out of each unit.
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    // A Parcel pads what it writes to 4 bytes, so three units occupy 8. The case that claims more
    // than the reply holds uses 5, which needs 10 bytes; a claim of 4 would still fit.
    p.write(bytes.data(), bytes.size());
    return p;
}

// Sends each string through both narrow readers, which treat lengths alike but differ in how they
// handle a zero byte.
TEST_F(Proxy, NarrowStringsKeepTheLowByteAndRejectBadLengths) {
    struct Case {
        const char* what;
        // 2147483647 is refused by the range check. 2147483646 passes it and is refused because
        // the reply is too short, so the two cases exercise different checks.
        int32_t n;
        std::u16string units;
        // Differs from `sn` only for the zero in the middle: the H+N reader stops there and gives
        // "ab", while the S+N reader keeps all five bytes.
        std::string hn;  // waitForResponse (H+N)
        std::string sn;  // serialNumber (S+N)
    } cases[] = {
            {"plain", 3, u"abc", "abc", "abc"},
            {"n = 0", 0, u"abc", "", ""},
            {"negative n", -1, u"abc", "", ""},
            {"n = 2147483647", 2147483647, u"abc", "", ""},
            {"n beyond the reply", 5, u"abc", "", ""},
            {"largest valid n, short reply", 2147483646, u"abc", "", ""},
            {"U+0000 in the middle", 5, std::u16string{'a', 'b', 0, 'c', 'd'}, "ab",
             std::string("ab\0cd", 5)},
            {"U+0141 keeps its low byte", 2, u"\u0141z", "Az", "Az"},
            {"U+00E9", 1, u"\u00E9", "\xE9", "\xE9"},
    };
    for (const Case& c : cases) {
        peer_.setReply(vdcode::waitForResponse, narrowReply(false, c.n, c.units));
        EXPECT_EQ(proxy_->waitForResponse(), c.hn) << c.what;
        peer_.setReply(vdcode::serialNumber, narrowReply(true, c.n, c.units));
        std::string value = "untouched";
        // The status was good, so the call returns 0 even for a bad length; the bad length shows
        // as an empty value in place of "untouched".
        EXPECT_EQ(proxy_->serialNumber(value), 0) << c.what;
        EXPECT_EQ(value, c.sn) << c.what;
    }
}

TEST_F(Proxy, AReplyThatEndsBeforeItsStatusWordIsARefusal) {
    // A good header with nothing behind it. A plain readInt32 would give 0 at the end of the reply
    // and pass for a good status, so the codec has to check that the word was really there.
    peer_.setReply(vdcode::getSDcardPath, reply::ok());
    std::string path = "untouched";
    EXPECT_EQ(proxy_->getSDcardPath(path), -1);
    EXPECT_EQ(path, "untouched");
    // The same check through the integer reader, which shares the status routine.
    int value = 3;
    peer_.setReply(vdcode::deleteZqLogs, reply::ok());
    EXPECT_EQ(proxy_->deleteZqLogs(value), -1);
    EXPECT_EQ(value, 3);
}

TEST_F(Proxy, GetCpuTempAcceptsAtMost100Strings) {
    // The claimed count and the real number of strings are separate, so -1 can be claimed with no
    // strings at all.
    auto countReply = [](int32_t count, int32_t elements) {
        Parcel p;
        p.writeNoException();
        p.writeInt32(0);
        p.writeInt32(count);
        for (int32_t i = 0; i < elements; ++i)
            p.writeString16(String16(std::to_string(i).c_str()));
        // Stands behind the list. Getting 42 back shows that the reader consumed exactly the
        // strings it should have.
        p.writeInt32(42);
        return p;
    };
    struct Case {
        int32_t count;
        int32_t elements;
        int result;
        size_t size;
        const char* line;
    } cases[] = {
            {0, 0, 42, 0, nullptr},
            {100, 100, 42, 100, nullptr},
            {101, 101, -1, 0, "readStringVector: Invalid vector size received: 101"},
            {-1, 0, -1, 0, "readStringVector: Invalid vector size received: -1"},
    };
    for (const Case& c : cases) {
        peer_.setReply(vdcode::getCpuTemp, countReply(c.count, c.elements));
        // A bad count must leave an empty list and not "old", in contrast to failures before the
        // count, which leave the list alone.
        std::vector<std::string> values = {"old"};
        std::string log =
                logDuring([&] { EXPECT_EQ(proxy_->getCpuTemp(values, 0), c.result) << c.count; });
        // The codec compares the count as unsigned, so -1 becomes 4294967295 and the one check for
        // more than 100 refuses it as well as 101.
        EXPECT_EQ(values.size(), c.size) << c.count;
        if (c.size == 100) {
            // The last of the hundred strings, which shows that the limit itself is still accepted
            // and read in full.
            EXPECT_EQ(values[99], "99");
        }
        if (c.line != nullptr) {
            EXPECT_NE(log.find(std::string("E vestrad: ") + c.line + "\n"), std::string::npos)
                    << log;
            EXPECT_NE(log.find("E vestrad: Failed to read string vector from reply.\n"),
                      std::string::npos);
        }
    }
}

TEST_F(Proxy, GetCpuTempFailsOnABadTransactionStatusLeavingTheListAlone) {
    peer_.setHandler(vdcode::getCpuTemp, [](const vdtest::PeerRequest&) {
        // The body is a complete good reply with result 5, so only the check of the transaction
        // status -3 can make the call fail.
        return vdtest::PeerReply(reply::statusVector({"1"}, 5), -3);
    });
    std::vector<std::string> values = {"old"};
    std::string log = logDuring([&] { EXPECT_EQ(proxy_->getCpuTemp(values, 2), -1); });
    // The list must keep its entry because the reply is not parsed at all after a bad status.
    EXPECT_EQ(values, std::vector<std::string>{"old"});
    EXPECT_NE(log.find("E vestrad: getCpuTemp transaction failed with status -3\n"),
              std::string::npos)
            << log;
    // `which` was 2 and must reach the peer even though the call failed afterwards.
    EXPECT_EQ(vdtest::RequestReader(peer_.lastRequest(vdcode::getCpuTemp)).int32(), 2);
}

TEST_F(Proxy, WanSignalStrengthOfMinusOneIsAFailureWithTheValueStored) {
    debugOn();
    peer_.setReply(vdcode::wanSignalStrength, reply::int32(-1));
    // Starts at 5, so the -1 found later was stored by the call and is not left over from the
    // set-up.
    int value = 5;
    std::string log = logDuring([&] { EXPECT_EQ(proxy_->wanSignalStrength(value), -1); });
    EXPECT_EQ(value, -1);
    EXPECT_NE(log.find("D vestrad: vd_service::wanSignalStrength::value == -1\n"),
              std::string::npos);
}

TEST_F(Proxy, GetStatePrintsTheValueRead) {
    debugOn();
    peer_.setState(1);
    // The peer's state 1 must appear both as the result and in the line printed after the reply,
    // which only getState adds to the usual one.
    std::string log = logDuring([&] { EXPECT_EQ(proxy_->getState(), 1); });
    EXPECT_NE(log.find("D vestrad: Ivd_service transaction called get state and value is : 1\n"),
              std::string::npos)
            << log;
}

// Checks both limits on storing, the reply's count and the caller's capacity; the smaller one wins
// and the call returns 0 either way.
TEST_F(Proxy, ForegroundApplicationNeverWritesPastTheCallersArray) {
    struct Case {
        const char* what;
        Parcel reply;
        size_t capacity;
        std::vector<std::string> expected;
    } cases[] = {
            {"more than fit",
             reply::statusMulti({"a", "b", "c", "d", "e"}),
             2,
             {"a", "b", "sentinel"}},
            {"fewer than fit", reply::statusMulti({"a"}), 2, {"a", "sentinel", "sentinel"}},
            {"count 0", reply::statusMulti({}), 3, {"sentinel", "sentinel", "sentinel"}},
            {"no array", reply::statusMulti({"a"}), 0, {"sentinel", "sentinel", "sentinel"}},
    };
    for (const Case& c : cases) {
        peer_.setReply(vdcode::foregroundApplication, c.reply);
        // Always three strings, whatever capacity is passed. With a capacity of 2 the third is a
        // guard that a write past the end would overwrite.
        std::vector<std::string> apps(3, "sentinel");
        EXPECT_EQ(proxy_->foregroundApplication(apps.data(), c.capacity), 0) << c.what;
        EXPECT_EQ(apps, c.expected) << c.what;
    }
    Parcel negative;
    negative.writeNoException();
    negative.writeInt32(0);
    // Turned straight into an unsigned size, -4 would be a huge count limited only by the
    // capacity. The reader returns before that, so the single slot keeps its text.
    negative.writeInt32(-4);
    peer_.setReply(vdcode::foregroundApplication, negative);
    std::string apps[1] = {"sentinel"};
    EXPECT_EQ(proxy_->foregroundApplication(apps, 1), 0);
    EXPECT_EQ(apps[0], "sentinel");
}

// Guards the choice of reader: the S+N one prints only a length, while the H+N one prints the
// whole text. Moving this operation to the H+N reader would put the password in the log.
TEST_F(Proxy, TheSecurePasswordIsNeverLoggedOnlyItsLength) {
    debugOn();
    peer_.setSecurePassword("s3cr3t-Pa55");
    std::string password;
    std::string log = logDuring([&] { EXPECT_EQ(proxy_->returnSecurePassword(password), 0); });
    EXPECT_EQ(password, "s3cr3t-Pa55");
    EXPECT_EQ(log.find("s3cr3t-Pa55"), std::string::npos) << log;
    // The debug flag is on, so the string reader did log something, and the password's 11
    // characters show up only as this number.
    EXPECT_NE(log.find("D vestrad: Ivd_service size is 11\n"), std::string::npos) << log;
}

TEST_F(Proxy, FullReadLineShowsTheCommandText) {
    debugOn();
    // A queued command is what waitForResponse returns, through the H+N reader that prints its
    // full text.
    peer_.queueCommand("config_set:");
    std::string log = logDuring([&] { EXPECT_EQ(proxy_->waitForResponse(), "config_set:"); });
    EXPECT_NE(log.find("D vestrad: full read: config_set:\n"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST_F(Proxy, LongTextsKeepEveryByteBothWays) {
    // Long enough for the bulk paths, with every byte value and an odd tail.
    std::string text;
    // 4099 characters are 256 blocks of 16 and a tail of 3, so both loops of the widening run. The
    // values go from 1 to 255 and never 0, which would end the C string early.
    for (int i = 0; i < 4099; ++i)
        text.push_back(static_cast<char>(1 + i % 255));
    EXPECT_EQ(proxy_->sendConfig(text.c_str()), 0);
    vdtest::PeerRequest sent = peer_.lastRequest(vdcode::sendConfig);
    vdtest::RequestReader reader(sent);
    EXPECT_EQ(reader.charArray(), text);
    // The reader must end exactly behind the last word, so the tail was neither cut off nor
    // written twice.
    EXPECT_TRUE(reader.ok() && reader.atEnd());

    // Units with high bytes keep only their low byte.
    std::u16string units;
    std::string lows;
    for (int i = 0; i < 1037; ++i) {
        // The high byte runs from 0 to 6 and the low byte from 1 to 255. For i = 8 the unit is
        // 0x0109 and the expected character is 0x09. 1037 units are 64 blocks of 16 and a tail of
        // 13.
        char16_t u = static_cast<char16_t>(((i % 7) << 8) | (1 + i % 255));
        units.push_back(u);
        lows.push_back(static_cast<char>(u & 0xFF));
    }
    peer_.setReply(vdcode::receiveConfig, reply::narrowUnits(units));
    // The H+N reader cuts at a zero byte. No low byte is 0, so the whole text must come back.
    EXPECT_EQ(proxy_->receiveConfig(), lows);
    // Builds an S+N reply by hand: the good header, then the status word and the skipped int32,
    // then the same units. This takes the block copy through the second reader too.
    Parcel sn = reply::ok();
    sn.writeInt32(0);
    sn.writeInt32(0);
    reply::writeNarrowUnits(sn, units);
    peer_.setReply(vdcode::dhcp, sn);
    std::string value;
    EXPECT_EQ(proxy_->dhcp(value), 0);
    EXPECT_EQ(value, lows);
}

}  // namespace
