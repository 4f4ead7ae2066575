// The fake controlling service that the other subsystems' tests rely on.
#include "tests/support/fake_peer.h"

#include <binder/IServiceManager.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "service/Ivd_service.h"
#include "service/transaction_codes.h"
#include "tests/support/device_root_fixture.h"

namespace {

using android::sp;
using vdtest::FakePeer;
using vdtest::RequestReader;

// Runs a fresh FakePeer around each test; it starts after the base fixture is set up and stops
// before that is torn down, so the peer does not outlive the device root it serves in.
class Peer : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a peer
        // that did not start.
        ASSERT_TRUE(peer_.start());
    }
    void TearDown() override {
        peer_.stop();
        DeviceRootTest::TearDown();
    }
    // Each call makes a new lookup and so a new connection. ASSERT_NE cannot be used in a function
    // that returns a value, which is why the callers repeat the null check before they use the
    // handle.
    sp<Ivd_service> service() {
        sp<Ivd_service> s = Ivd_service::getInterface();
        EXPECT_NE(s, nullptr);
        return s;
    }

    FakePeer peer_;
};

TEST_F(Peer, AnswersEveryOperationWithADefault) {
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getState(), 0);
    EXPECT_EQ(s->isSDcardPresent(), 0);
    EXPECT_EQ(s->isUserValidToDeploy(), 0);
    EXPECT_EQ(s->getDeleteLogsParam(), 0);
    // Starts non-empty so that an untouched argument cannot pass for the empty default; value and
    // temps below are preset for the same reason.
    std::string text = "x";
    EXPECT_EQ(s->getSDcardPath(text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(s->getTarvikVersion(text), 0);
    EXPECT_EQ(text, "13.0.0");
    EXPECT_EQ(s->isOrgOwnedDevice(text), 0);
    EXPECT_EQ(text, "false");
    EXPECT_EQ(s->returnSecurePassword(text), 0);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(s->getCopeModeUserID(text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(s->isBackupNowKeepACopy(text), 0);
    EXPECT_EQ(text, "false");
    EXPECT_EQ(s->receiveConfig(), "");
    EXPECT_EQ(s->sendConfig("{\"doc\":1}"), 0);
    EXPECT_EQ(s->receiveConfig(), "{\"doc\":1}");  // echoes the last document sent
    int value = 9;
    EXPECT_EQ(s->wifiSignalStrength(value), 0);
    EXPECT_EQ(value, 0);
    std::vector<std::string> temps = {"old"};
    EXPECT_EQ(s->getCpuTemp(temps, 0), 0);
    EXPECT_TRUE(temps.empty());
    EXPECT_EQ(s->sendState(1), 0);
    EXPECT_EQ(s->stopBTSnoop(), 0);
    s->updateDeleteLogsStatus(1);
    // One request for each call above, with receiveConfig counted twice; looking the service up
    // adds none.
    EXPECT_EQ(peer_.requests().size(), 18u);
}

TEST_F(Peer, DefaultsFollowTheSetters) {
    peer_.setState(2);
    peer_.setSDcardPresent(1);
    peer_.setSDcardPath("/storage/ABCD-1234/");
    peer_.setTarvikVersion("13.0.15.39");
    peer_.setUserValidToDeploy(1);
    peer_.setDeleteLogsParam(2);
    peer_.setOrgOwnedDevice("true");
    peer_.setSecurePassword("pw");
    peer_.setCopeModeUserID("10");
    peer_.setBackupNowKeepACopy("true");
    peer_.setConfig("{\"set\":true}");
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getState(), 2);
    EXPECT_EQ(s->isSDcardPresent(), 1);
    EXPECT_EQ(s->isUserValidToDeploy(), 1);
    EXPECT_EQ(s->getDeleteLogsParam(), 2);
    struct Text {
        int (Ivd_service::*get)(std::string&);
        const char* expected;
    } texts[] = {
            {&Ivd_service::getSDcardPath, "/storage/ABCD-1234/"},
            {&Ivd_service::getTarvikVersion, "13.0.15.39"},
            {&Ivd_service::isOrgOwnedDevice, "true"},
            {&Ivd_service::returnSecurePassword, "pw"},
            {&Ivd_service::getCopeModeUserID, "10"},
            {&Ivd_service::isBackupNowKeepACopy, "true"},
    };
    for (const Text& t : texts) {
        std::string value;
        EXPECT_EQ(((*s).*t.get)(value), 0);
        EXPECT_EQ(value, t.expected);
    }
    s->sendConfig("{\"sent\":1}");
    EXPECT_EQ(s->receiveConfig(), "{\"set\":true}");  // a scripted document wins
}

TEST_F(Peer, ScriptsTakePrecedenceInOrderAndCanBeCleared) {
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    peer_.setReply(vdcode::getState, vdtest::reply::int32(7));
    EXPECT_EQ(s->getState(), 7);
    peer_.setHandler(vdcode::getState, [](const vdtest::PeerRequest& r) {
        return vdtest::PeerReply(vdtest::reply::int32(static_cast<int32_t>(r.data.size())));
    });
    // In the parcel the 26-character descriptor takes a 4-byte length and 27 two-byte units, 54
    // bytes padded to 56, so 60; the other 12 bytes of the 72 precede it. Another descriptor
    // length can change the number.
    EXPECT_EQ(s->getState(), 72);  // the token's size: the handler wins over the reply
    peer_.dropNext(vdcode::getState);
    EXPECT_EQ(s->getState(), -1);  // dropped, and this connection is gone:
    EXPECT_EQ(s->getState(), -1);  // this one never reaches the peer
    // The dropped connection stays dead, so a new handle is needed to see the default come back.
    s = service();
    peer_.clearScript(vdcode::getState);
    EXPECT_EQ(s->getState(), 0);
    // Of the five getState calls above four arrived: those answered 7, 72 and 0 and the dropped
    // one, which is recorded although it got no reply.
    EXPECT_EQ(peer_.count(vdcode::getState), 4u);
}

TEST_F(Peer, RecordsRequestsAndDecodesTheirFields) {
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    s->sendState(2);
    s->sendState(0);
    s->sendVersion("vestrad", "13.0.15.39");
    s->updateBackupLogStatus(1, "failed", "no space");
    ASSERT_TRUE(peer_.waitForRequest(vdcode::sendState, 2, std::chrono::milliseconds(0)));
    // The index counts requests of this code alone from 0 in order of arrival, so 1 is the second
    // sendState.
    EXPECT_EQ(RequestReader(peer_.request(vdcode::sendState, 1)).int32(), 0);
    EXPECT_EQ(RequestReader(peer_.request(vdcode::sendState, 0)).int32(), 2);
    EXPECT_EQ(peer_.request(vdcode::sendState, 2).code, 0u);  // no third one

    // Fields have to be read in the order and type the proxy wrote them: sendVersion carries char
    // arrays, updateBackupLogStatus below 16-bit strings.
    RequestReader version(peer_.lastRequest(vdcode::sendVersion));
    EXPECT_TRUE(version.tokenOk());
    EXPECT_EQ(version.charArray(), "vestrad");
    EXPECT_EQ(version.charArray(), "13.0.15.39");
    EXPECT_TRUE(version.ok() && version.atEnd());

    RequestReader backup(peer_.lastRequest(vdcode::updateBackupLogStatus));
    EXPECT_EQ(backup.int32(), 1);
    EXPECT_EQ(backup.string16(), "failed");
    EXPECT_EQ(backup.string16(), "no space");
    EXPECT_TRUE(backup.ok() && backup.atEnd());
    // Reading past the request is noticed.
    backup.int32();
    EXPECT_FALSE(backup.ok());

    std::vector<vdtest::PeerRequest> all = peer_.requests();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].code, vdcode::sendVersion);
    peer_.clearRequests();
    EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(Peer, WaitForRequestTimesOutWithoutTheRequest) {
    EXPECT_FALSE(peer_.waitForRequest(vdcode::sendState, 1, std::chrono::milliseconds(20)));
    auto sender = std::async(std::launch::async, [] {
        sp<Ivd_service> s = Ivd_service::getInterface();
        // The -2 tells a failed lookup apart from the -1 of a failed operation.
        return s != nullptr ? s->sendState(1) : -2;
    });
    EXPECT_TRUE(peer_.waitForRequest(vdcode::sendState, 1));
    EXPECT_EQ(sender.get(), 0);
}

TEST_F(Peer, APollBlocksUntilACommandIsQueued) {
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    auto command = std::async(std::launch::async, [&] { return s->waitForResponse(); });
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 1));
    EXPECT_EQ(command.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    peer_.queueCommand("start:");
    EXPECT_EQ(command.get(), "start:");
    // Commands queued ahead are answered in order, one per poll.
    peer_.queueCommand("stop:");
    peer_.queueCommand("");
    EXPECT_EQ(peer_.pendingCommands(), 2u);
    EXPECT_EQ(s->waitForResponse(), "stop:");
    // An empty command is a normal answer that uses up its place in the queue; a failed poll gives
    // "Error" instead.
    EXPECT_EQ(s->waitForResponse(), "");
    EXPECT_EQ(peer_.pendingCommands(), 0u);
}

TEST_F(Peer, StoppingReleasesABlockedPoll) {
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    auto command = std::async(std::launch::async, [&] { return s->waitForResponse(); });
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 1));
    // The poll is known to be blocked in the peer by now; if stop left it hanging, get() below
    // would never return.
    peer_.stop();
    EXPECT_EQ(command.get(), "Error");
    EXPECT_FALSE(peer_.running());
    EXPECT_EQ(Ivd_service::getInterface(), nullptr);
}

TEST_F(Peer, DroppingConnectionsReleasesPollsButKeepsListening) {
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    auto command = std::async(std::launch::async, [&] { return s->waitForResponse(); });
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 1));
    peer_.dropConnections();
    EXPECT_EQ(command.get(), "Error");
    EXPECT_TRUE(peer_.running());
    sp<Ivd_service> again = service();
    ASSERT_NE(again, nullptr);
    peer_.queueCommand("start:");
    EXPECT_EQ(again->waitForResponse(), "start:");
}

TEST_F(Peer, ACommandIsNotLostToAPollWhoseCallerIsGone) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that it runs neither the fixture's teardown nor the
    // remaining tests on its copy of the process.
    if (child == 0) {
        sp<Ivd_service> s = Ivd_service::getInterface();
        if (s != nullptr)
            s->waitForResponse();
        ::_exit(0);
    }
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 1));
    ::kill(child, SIGKILL);
    int status = 0;
    // Once waitpid returns the child has ended and the kernel has closed its sockets, so its poll
    // has no reader left before the second one is sent.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The dead poll is still waiting inside the peer; the live one must win.
    sp<Ivd_service> s = service();
    ASSERT_NE(s, nullptr);
    auto command = std::async(std::launch::async, [&] { return s->waitForResponse(); });
    // Waiting for two polls puts the dead and the live one in the peer before the command is
    // queued, so it has a real choice to make.
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 2));
    peer_.queueCommand("start:");
    EXPECT_EQ(command.get(), "start:");
}

TEST_F(Peer, ARequestWithoutTheInterfaceTokenGetsAnException) {
    sp<android::IBinder> binder =
            android::defaultServiceManager()->getService(Ivd_service::descriptor);
    ASSERT_NE(binder, nullptr);
    android::Parcel data, reply;
    data.writeInterfaceToken(android::String16("some.other.Interface"));
    // The transaction itself succeeds; the refusal travels inside the reply as an exception code.
    ASSERT_EQ(binder->transact(vdcode::getState, data, &reply), android::OK);
    EXPECT_EQ(reply.readExceptionCode(), android::EX_SECURITY);
    EXPECT_FALSE(RequestReader(peer_.lastRequest(vdcode::getState)).tokenOk());
    // Codes of no operation are unknown.
    android::Parcel token;
    token.writeInterfaceToken(Ivd_service::descriptor);
    // The token is right this time, so the code alone is refused; the reply parcel is reused and
    // has to come back empty.
    EXPECT_EQ(binder->transact(45, token, &reply), android::UNKNOWN_TRANSACTION);
    EXPECT_EQ(reply.dataSize(), 0u);
}

TEST_F(Peer, ServesAClientInAnotherProcess) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sp<Ivd_service> s = Ivd_service::getInterface();
        // The checks run in order and stop at the first failure, and the result travels as the
        // exit code because expectations failing in the child would not reach the parent's test.
        int ok = s != nullptr && s->sendState(7) == 0 && s->waitForResponse() == "config_set:";
        ::_exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(peer_.waitForRequest(vdcode::waitForResponse, 1));
    // The child sends its state before it polls, so a recorded poll means that this request is
    // there too.
    EXPECT_EQ(RequestReader(peer_.lastRequest(vdcode::sendState)).int32(), 7);
    peer_.queueCommand("config_set:");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
