// The proxy lookup: what a caller gets with and without a reachable service.
#include "service/Ivd_service.h"

#include <binder/Binder.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <string>

#include "host/binder/unix_socket.h"
#include "service/Bpvd_service.h"
#include "service/service_access.h"
#include "service/transaction_codes.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/fake_peer.h"
#include "tests/support/foreign_listener.h"

namespace {

using android::sp;

class Lookup : public vdtest::DeviceRootTest {
  protected:
    // The search runs from the priority letter to the newline, so a logged line that goes on after
    // the given text does not count as a match.
    bool errorLogged(const std::string& line) const {
        return logText().find("E vestrad: " + line + "\n") != std::string::npos;
    }
};

TEST_F(Lookup, WithoutAServiceManagerTheResultIsNull) {
    EXPECT_EQ(service_.serviceOrLog(nullptr), nullptr);
    EXPECT_TRUE(errorLogged("Failed to obtain a handle to the default Service Manager"))
            << logText();
    EXPECT_FALSE(errorLogged("Failed to obtain a handle to the vd_service"));
}

TEST_F(Lookup, WithNoServiceRegisteredTheResultIsNull) {
    makeDirs("/dev/binder");
    const char* failure = nullptr;
    EXPECT_EQ(Ivd_service::getInterface(&failure), nullptr);
    EXPECT_STREQ(failure, "Failed to obtain a handle to the vd_service");
    // The lookup prints nothing itself; its line is told with the caller's.
    EXPECT_FALSE(errorLogged("Failed to obtain a handle to the vd_service"));
    EXPECT_EQ(service_.serviceOrLog(nullptr), nullptr);
    EXPECT_TRUE(errorLogged("Failed to obtain a handle to the vd_service")) << logText();
    EXPECT_FALSE(errorLogged("Failed to obtain a handle to the default Service Manager"));
}

TEST_F(Lookup, APeerOfAnotherUserIsTreatedAsUnreachable) {
    ASSERT_EQ(::geteuid(), 0u) << "this test needs root to start a peer of another user";
    makeDirs("/dev/binder");
    vdtest::ForeignListener listener(hostPath(vdtest::FakePeer::servicePath()));
    ASSERT_TRUE(listener.listening());
    EXPECT_EQ(service_.serviceOrLog(nullptr), nullptr);
    EXPECT_NE(logText().find("refused service com.zentrik.vd.Ivd_service: its user id 65534"),
              std::string::npos)
            << logText();
    EXPECT_TRUE(errorLogged("Failed to obtain a handle to the vd_service"));
    EXPECT_TRUE(listener.finish());
}

TEST_F(Lookup, TwoLookupsGiveTwoProxiesOnTheirOwnConnections) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    sp<Ivd_service> poller = Ivd_service::getInterface();
    sp<Ivd_service> other = Ivd_service::getInterface();
    ASSERT_NE(poller, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(poller.get(), other.get());
    // Different proxy objects could still wrap one binder, so the binders are compared as well.
    EXPECT_NE(android::IInterface::asBinder(poller.get()),
              android::IInterface::asBinder(other.get()));
    // While one proxy's poll blocks, the other's calls go through.
    auto command = std::async(std::launch::async, [&] { return poller->waitForResponse(); });
    // Once the peer has recorded the poll it is known to be outstanding, so getState below really
    // runs beside a blocked call; without this wait it could finish first.
    ASSERT_TRUE(peer.waitForRequest(vdcode::waitForResponse, 1));
    peer.setState(2);
    EXPECT_EQ(other->getState(), 2);
    peer.queueCommand("stop:");
    EXPECT_EQ(command.get(), "stop:");
}

TEST_F(Lookup, AServiceThatDiesAfterTheLookupFailsTheOperation) {
    vdtest::FakePeer peer;
    ASSERT_TRUE(peer.start());
    sp<Ivd_service> service = Ivd_service::getInterface();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->sendState(1), 0);
    peer.kill();
    // The old handle does not recover: a status operation reports -1 and the poll reports the text
    // "Error", so callers have to look the service up again.
    EXPECT_EQ(service->sendState(1), -1);
    EXPECT_EQ(service->waitForResponse(), "Error");
    EXPECT_EQ(Ivd_service::getInterface(), nullptr);
    // A restarted service is found by the next lookup.
    ASSERT_TRUE(peer.start());
    sp<Ivd_service> again = Ivd_service::getInterface();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->sendState(0), 0);
}

// A binder with a local implementation of the interface.
class LocalBinder : public android::BBinder {
  public:
    explicit LocalBinder(const sp<Ivd_service>& impl) : impl_(impl) {}
    // Answers with the held object only for the interface's own descriptor; this is how
    // asInterface can return the implementation itself instead of wrapping the binder in a proxy.
    sp<android::IInterface> queryLocalInterface(const android::String16& descriptor) override {
        return descriptor == Ivd_service::descriptor ? impl_ : nullptr;
    }

  private:
    sp<Ivd_service> impl_;
};

TEST_F(Lookup, AsInterface) {
    EXPECT_EQ(Ivd_service::asInterface(nullptr), nullptr);
    // Any Ivd_service object will do here, since only its address is compared and no operation is
    // called on it.
    sp<Ivd_service> impl = new Bpvd_service(new android::BBinder);
    sp<android::IBinder> local = new LocalBinder(impl);
    EXPECT_EQ(Ivd_service::asInterface(local).get(), impl.get());
    // A binder without a local implementation gets a new proxy each time.
    sp<android::IBinder> plain = new android::BBinder;
    sp<Ivd_service> a = Ivd_service::asInterface(plain);
    sp<Ivd_service> b = Ivd_service::asInterface(plain);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(android::IInterface::asBinder(a.get()), plain);
    EXPECT_TRUE(a->getInterfaceDescriptor() == android::String16("com.zentrik.vd.Ivd_service"));
}

}  // namespace
