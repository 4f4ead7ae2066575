/*
 * Exercises the binder transport from both ends over Unix sockets in a temporary device root. Some
 * tests run a real BinderServer with an echo service. Others put a bare listener at the service's
 * path, or connect to the server directly, to compare or forge the exact bytes of a frame. Bare
 * peers run in their own thread, because transact blocks until its reply arrives, and are joined
 * before what they received is read.
 */
#include <binder/Binder.h>
#include <binder/BinderServer.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/binder/frame.h"
#include "host/binder/unix_socket.h"
#include "host/device_root.h"
#include "tests/support/device_root_fixture.h"
#include "tests/support/foreign_listener.h"

namespace {

using android::BBinder;
using android::BinderServer;
using android::IBinder;
using android::Parcel;
using android::sp;
using android::status_t;
using android::String16;
using Bytes = std::vector<uint8_t>;

// Also appears in the log line expected by the foreign-user test.
constexpr const char* kName = "test.service";

Bytes bytesOf(const Parcel& p) {
    return Bytes(p.data(), p.data() + p.dataSize());
}

// Answers with int32 code, int32 flags, then the request bytes; code 99 also
// returns status -7, and code 98 asks for a reply over the frame limit.
class EchoBinder : public BBinder {
  public:
    // Atomic because the transaction is served on another thread than the one that reads the
    // count.
    std::atomic<int> oneway{0};

  protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override {
        if ((flags & FLAG_ONEWAY) != 0)
            ++oneway;
        if (code == 98) {
            // Four bytes over the limit. The contents do not matter, only the size.
            reply->writeInplace(host::binder::kMaxFrameData + 4);
            return android::OK;
        }
        reply->writeInt32(static_cast<int32_t>(code));
        reply->writeInt32(static_cast<int32_t>(flags));
        // The reply is thus 8 bytes longer than the request, which the size-limit test counts on.
        reply->write(data.data(), data.dataSize());
        // The reply is already filled here, so code 99 shows that data travels along with an error
        // status.
        return code == 99 ? -7 : android::OK;
    }
};

// Creates the service folder for each test, since defaultServiceManager returns null without it.
class Transport : public vdtest::DeviceRootTest {
  protected:
    void SetUp() override {
        DeviceRootTest::SetUp();
        makeDirs("/dev/binder");
    }
    std::string socketPath() const { return hostPath(std::string("/dev/binder/") + kName); }
    // Opens a new connection on each call. Null can mean no folder, no listener or a refused peer.
    sp<IBinder> lookup() const {
        sp<android::IServiceManager> sm = android::defaultServiceManager();
        return sm != nullptr ? sm->getService(String16(kName)) : nullptr;
    }
};

// A bare listening socket at the service's path, to drive the client with
// hand-made frames.
class RawListener {
  public:
    // A failure only leaves fd_ negative, so tests check ok() before they use the listener.
    explicit RawListener(const std::string& path) : fd_(host::binder::listenUnix(path, 8)) {}
    ~RawListener() { ::close(fd_); }
    bool ok() const { return fd_ >= 0; }
    // Blocks until a client connects. The caller owns the returned descriptor.
    int accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    // True when a connection is waiting to be accepted within `ms`.
    bool pending(int ms) const {
        // A listening socket becomes readable when a connection is queued. With `ms` 0 this only
        // looks and does not wait.
        pollfd p = {fd_, POLLIN, 0};
        return ::poll(&p, 1, ms) == 1;
    }

  private:
    int fd_;
};

// Reads either kind of frame, since both headers end with the data size: 12 bytes for a
// transaction, 8 for a reply. A short read gives an empty result, which matches no expected frame.
Bytes readFrame(int fd, size_t headSize) {
    Bytes head(headSize);
    if (!host::binder::readFully(fd, head.data(), headSize))
        return Bytes();
    size_t size = host::binder::getU32(head.data() + headSize - 4);
    Bytes body(size);
    // An empty frame has no body to wait for, so the read is skipped.
    if (size != 0 && !host::binder::readFully(fd, body.data(), size))
        return Bytes();
    head.insert(head.end(), body.begin(), body.end());
    return head;
}

// Lays out words lowest byte first whatever the host's order: 0xCAFE becomes FE CA 00 00.
Bytes le32(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return out;
}

TEST_F(Transport, WithoutTheServiceFolderThereIsNoServiceManager) {
    // The folder is checked on every call, before the shared instance is returned, so removing it
    // takes effect even if a manager already exists.
    vdtest::removeTree(hostPath("/dev/binder"));
    EXPECT_EQ(android::defaultServiceManager(), nullptr);
    makeDirs("/dev/binder");
    EXPECT_NE(android::defaultServiceManager(), nullptr);
}

TEST_F(Transport, LookupFindsNothingWithoutAListener) {
    EXPECT_EQ(lookup(), nullptr);
    // A socket file nobody listens on any more.
    int stale = host::binder::bindUnix(socketPath());
    ASSERT_GE(stale, 0);
    ::close(stale);
    // Closing the descriptor does not remove the file, so the next lookup has a path to try but
    // nothing accepts the connection.
    EXPECT_TRUE(exists(std::string("/dev/binder/") + kName));
    EXPECT_EQ(lookup(), nullptr);
    // Names that are no file name of that folder are never looked up.
    sp<android::IServiceManager> sm = android::defaultServiceManager();
    // This path would lead back into the same folder, but the slash alone gets the name refused.
    EXPECT_EQ(sm->getService(String16("../binder/test.service")), nullptr);
    EXPECT_EQ(sm->getService(String16("")), nullptr);
}

TEST_F(Transport, RegisteredServiceAnswersTransactions) {
    sp<EchoBinder> echo = new EchoBinder;
    android::status_t status = android::UNKNOWN_ERROR;
    sp<BinderServer> server = BinderServer::start(String16(kName), echo, &status);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(status, android::OK);
    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    // Although the service lives in this process, lookup gives a socket-backed binder, so the
    // calls below really cross the transport.
    EXPECT_EQ(remote->localBinder(), nullptr);

    Parcel data, reply;
    data.writeInt32(1234);
    data.writeString16(String16("hi"));
    ASSERT_EQ(remote->transact(5, data, &reply), android::OK);
    // Built as EchoBinder builds its answer: the code, the flags, then the request bytes.
    Parcel expected;
    expected.writeInt32(5);
    expected.writeInt32(0);
    expected.write(data.data(), data.dataSize());
    EXPECT_EQ(bytesOf(reply), bytesOf(expected));

    // The reply arrives whatever the status.
    EXPECT_EQ(remote->transact(99, data, &reply), -7);
    EXPECT_EQ(reply.readInt32(), 99);

    // One-way: nothing comes back, and the next call still pairs up.
    EXPECT_EQ(remote->transact(6, data, nullptr, IBinder::FLAG_ONEWAY), android::OK);
    // Had the server answered the one-way call, this one would read that reply and see code 6.
    ASSERT_EQ(remote->transact(7, data, &reply), android::OK);
    EXPECT_EQ(reply.readInt32(), 7);
    EXPECT_EQ(echo->oneway.load(), 1);

    // A second server under the same name is refused while the first listens.
    EXPECT_EQ(BinderServer::start(String16(kName), new EchoBinder, &status), nullptr);
    EXPECT_EQ(status, android::ALREADY_EXISTS);
    server->stop();
}

TEST_F(Transport, ClientWritesAndReadsFramesExactly) {
    RawListener listener(socketPath());
    ASSERT_TRUE(listener.ok());
    Bytes received;
    // The listener is already open, so the lookup below can connect before this thread reaches
    // accept.
    std::thread peer([&] {
        int fd = listener.accept();
        received = readFrame(fd, host::binder::kTransactionHeaderSize);
        // Status -5 as an unsigned word, a size of 8, then two words of data.
        Bytes answer = le32({0xFFFFFFFB, 8, 0x11, 0x22});
        host::binder::sendFully(fd, answer.data(), answer.size(), nullptr, 0);
        ::close(fd);
    });
    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    Parcel data, reply;
    data.writeInt32(0x0A0B0C0D);
    data.write("xyz", 3);
    EXPECT_EQ(remote->transact(0x01020304, data, &reply), -5);
    peer.join();
    // Code 0x01020304 lowest byte first, flags 0 and size 8. The data is the integer and "xyz",
    // padded with a zero to a multiple of four.
    EXPECT_EQ(received, (Bytes{0x04, 0x03, 0x02, 0x01, 0,    0,    0,   0,   8,   0,
                               0,    0,    0x0D, 0x0C, 0x0B, 0x0A, 'x', 'y', 'z', 0}));
    EXPECT_EQ(bytesOf(reply), le32({0x11, 0x22}));
}

TEST_F(Transport, ServerAnswersFramesExactly) {
    status_t status;
    sp<BinderServer> server = BinderServer::start(String16(kName), new EchoBinder, &status);
    ASSERT_NE(server, nullptr) << status;
    int fd = host::binder::connectUnix(socketPath());
    ASSERT_GE(fd, 0);
    // One-way first: it must get no reply, so the next reply read is code 9's.
    Bytes oneway = le32({8, 1, 0});
    // Both frames leave in one send, so the server has to separate them by their sizes and cannot
    // count on one frame per read.
    Bytes frame = le32({9, 0, 4, 0xCAFE});
    ASSERT_TRUE(
            host::binder::sendFully(fd, oneway.data(), oneway.size(), frame.data(), frame.size()));
    // status 0, size 12: the echo of code 9, flags 0 and the request
    EXPECT_EQ(readFrame(fd, host::binder::kReplyHeaderSize), le32({0, 12, 9, 0, 0xCAFE}));
    ::close(fd);
    server->stop();
}

TEST_F(Transport, FramesOverOneMebibyteAreRefused) {
    RawListener listener(socketPath());
    ASSERT_TRUE(listener.ok());
    Bytes first;
    std::thread peer([&] {
        int fd = listener.accept();
        first = readFrame(fd, host::binder::kTransactionHeaderSize);
        // An empty success reply, enough for the small call below to return OK.
        Bytes answer = le32({0, 0});
        host::binder::sendFully(fd, answer.data(), answer.size(), nullptr, 0);
        ::close(fd);
    });
    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    Parcel big, reply;
    big.writeInplace(host::binder::kMaxFrameData + 4);
    // Old content, so that the size check below proves the reply was emptied even though nothing
    // was sent.
    reply.writeInt32(5);
    EXPECT_EQ(remote->transact(3, big, &reply), android::FAILED_TRANSACTION);
    EXPECT_EQ(reply.dataSize(), 0u);
    // Nothing of it was sent: the peer's first frame is the next one.
    Parcel small;
    small.writeInt32(1);
    // The refusal happened before any byte was written, so the connection is still usable.
    EXPECT_EQ(remote->transact(4, small, &reply), android::OK);
    peer.join();
    EXPECT_EQ(first, (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(Transport, ExactlyOneMebibyteGoesThroughAndAnOversizedReplyIsRefused) {
    status_t status;
    sp<BinderServer> server = BinderServer::start(String16(kName), new EchoBinder, &status);
    ASSERT_NE(server, nullptr);
    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    Parcel data, reply;
    // Leaves room for the 8 bytes the echo puts in front, so the request is just under the limit
    // and the reply exactly on it.
    memset(data.writeInplace(host::binder::kMaxFrameData - 8), 0x5A,
           host::binder::kMaxFrameData - 8);
    // The echo adds 8 bytes: exactly 1 MiB back.
    ASSERT_EQ(remote->transact(1, data, &reply), android::OK);
    EXPECT_EQ(reply.dataSize(), host::binder::kMaxFrameData);
    // Code 98 builds a reply over the limit: the server sends an empty one.
    Parcel none;
    // The refusal arrives as an ordinary reply with an error status. The stream stays in step,
    // which is why the next call succeeds.
    EXPECT_EQ(remote->transact(98, none, &reply), android::FAILED_TRANSACTION);
    EXPECT_EQ(reply.dataSize(), 0u);
    EXPECT_EQ(remote->transact(1, none, &reply), android::OK);
}

TEST_F(Transport, BrokenConnectionGivesDeadObjectWithAnEmptyReply) {
    // Each case stops the client at a different read: before the header, after 3 of its 8 bytes,
    // and after 4 of the 8 data bytes that the header announces.
    struct Case {
        const char* what;
        Bytes partial;  // what the peer writes before it closes
    } cases[] = {
            {"closed before replying", Bytes{}},
            {"closed inside the reply header", Bytes{0, 0, 0}},
            {"closed inside the reply data", le32({0, 8, 1})},
    };
    for (const Case& c : cases) {
        // Every round binds the same path, so the socket file has to be unlinked at the end of the
        // loop body.
        RawListener listener(socketPath());
        ASSERT_TRUE(listener.ok());
        std::thread peer([&] {
            int fd = listener.accept();
            readFrame(fd, host::binder::kTransactionHeaderSize);
            host::binder::sendFully(fd, c.partial.data(), c.partial.size(), nullptr, 0);
            ::close(fd);
        });
        sp<IBinder> remote = lookup();
        ASSERT_NE(remote, nullptr) << c.what;
        Parcel data, reply;
        // Old content that a failed call must not leave behind.
        reply.writeInt32(77);
        EXPECT_EQ(remote->transact(1, data, &reply), android::DEAD_OBJECT) << c.what;
        EXPECT_EQ(reply.dataSize(), 0u) << c.what;
        peer.join();
        // The peer is gone by now. The first failure closed the descriptor, so this call fails
        // without touching a socket.
        EXPECT_EQ(remote->transact(1, data, &reply), android::DEAD_OBJECT) << c.what;
        ::unlink(socketPath().c_str());
    }
}

TEST_F(Transport, OversizedReplyFrameBreaksTheConnection) {
    RawListener listener(socketPath());
    ASSERT_TRUE(listener.ok());
    std::thread peer([&] {
        int fd = listener.accept();
        readFrame(fd, host::binder::kTransactionHeaderSize);
        // Announces 2 MiB and sends none of it, so the client has to refuse on the header alone.
        Bytes head = le32({0, 2u << 20});
        host::binder::sendFully(fd, head.data(), head.size(), nullptr, 0);
        char c;
        // Keeps the peer's end open until the client closes, so the failure comes from the size
        // check and not from an early end of stream.
        while (::read(fd, &c, 1) > 0) {
        }
        ::close(fd);
    });
    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    Parcel data, reply;
    EXPECT_EQ(remote->transact(1, data, &reply), android::FAILED_TRANSACTION);
    EXPECT_EQ(reply.dataSize(), 0u);
    // The unread data would be taken for the next reply header, so the client gave up the
    // connection and the status is now DEAD_OBJECT.
    EXPECT_EQ(remote->transact(1, data, &reply), android::DEAD_OBJECT);
    remote = nullptr;  // closes the connection, which ends the peer
    peer.join();
}

TEST_F(Transport, EveryLookupIsANewConnectionClosedWithItsLastReference) {
    RawListener listener(socketPath());
    ASSERT_TRUE(listener.ok());
    // Connections complete while still queued, so both lookups succeed before anything is
    // accepted.
    sp<IBinder> a = lookup();
    sp<IBinder> b = lookup();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a.get(), b.get());
    int first = listener.accept();
    ASSERT_TRUE(listener.pending(5000));
    int second = listener.accept();
    // Two lookups made exactly two connections.
    EXPECT_FALSE(listener.pending(0));

    sp<IBinder> copy = a;
    a = nullptr;
    pollfd p = {first, POLLIN, 0};
    // A closed peer would make the descriptor readable and poll would return 1.
    EXPECT_EQ(::poll(&p, 1, 0), 0);  // a copy still holds it open
    copy = nullptr;
    char c;
    EXPECT_EQ(::read(first, &c, 1), 0);  // end of stream: closed
    b = nullptr;
    EXPECT_EQ(::read(second, &c, 1), 0);
    ::close(first);
    ::close(second);
}

// Eight threads share one binder, each with its own code. A reply handed to the wrong thread would
// show a foreign code or value.
TEST_F(Transport, ConcurrentCallersOnOneConnectionEachGetTheirOwnReply) {
    sp<BinderServer> server = BinderServer::start(String16(kName), new EchoBinder);
    ASSERT_NE(server, nullptr);
    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                Parcel data, reply;
                // Unique across all calls, since `i` stays below 200: thread 3 sends 3015 in its
                // round 15.
                data.writeInt32(t * 1000 + i);
                // The order of the reads matters, as each one advances through the reply: code,
                // flags, then the value sent.
                if (remote->transact(static_cast<uint32_t>(t + 1), data, &reply) != android::OK ||
                    reply.readInt32() != t + 1 || reply.readInt32() != 0 ||
                    reply.readInt32() != t * 1000 + i)
                    ++mismatches;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(Transport, StoppingAServerRemovesItAndEndsItsConnections) {
    sp<BinderServer> server = BinderServer::start(String16(kName), new EchoBinder);
    ASSERT_NE(server, nullptr);
    sp<IBinder> before = lookup();
    ASSERT_NE(before, nullptr);
    Parcel data, reply;
    ASSERT_EQ(before->transact(1, data, &reply), android::OK);

    server->dropConnections();  // a restart: old connections die, new ones work
    // A remote binder never reconnects by itself, so clients have to look the service up again
    // after a restart.
    EXPECT_EQ(before->transact(1, data, &reply), android::DEAD_OBJECT);
    sp<IBinder> after = lookup();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->transact(1, data, &reply), android::OK);

    server->stop();
    // Stopping removes the socket file as well, so the name is free for the next server.
    EXPECT_FALSE(exists(std::string("/dev/binder/") + kName));
    // Connections that are still open end too, not just the listener.
    EXPECT_EQ(after->transact(1, data, &reply), android::DEAD_OBJECT);
    EXPECT_EQ(lookup(), nullptr);
    server->stop();  // idempotent

    // A new server takes the name again.
    sp<BinderServer> again = BinderServer::start(String16(kName), new EchoBinder);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(lookup(), nullptr);
}

TEST_F(Transport, ServerRefusesARemoteBinderAndBadNames) {
    status_t status;
    EXPECT_EQ(BinderServer::start(String16(kName), nullptr, &status), nullptr);
    EXPECT_EQ(status, android::BAD_VALUE);
    EXPECT_EQ(BinderServer::start(String16("a/b"), new EchoBinder, &status), nullptr);
    EXPECT_EQ(status, android::BAD_VALUE);
    // A plain file at the service's path counts as a taken name.
    writeFile(std::string("/dev/binder/") + kName, "not a socket");
    EXPECT_EQ(BinderServer::start(String16(kName), new EchoBinder, &status), nullptr);
    EXPECT_EQ(status, android::ALREADY_EXISTS);
}

TEST_F(Transport, SocketPathsLongerThanSunPathWork) {
    // A single folder name of 120 characters already exceeds what sun_path holds on Linux, 108
    // bytes.
    std::string deep = root_ + "/" + std::string(120, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((deep + "/dev").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((deep + "/dev/binder").c_str(), 0755), 0);
    // Server and lookup both resolve names through the device root, so this moves the two of them
    // to the long path.
    host::testing::setDeviceRoot(deep);
    sp<EchoBinder> echo = new EchoBinder;
    sp<BinderServer> server = BinderServer::start(String16(kName), echo);
    ASSERT_NE(server, nullptr);
    std::string path = deep + "/dev/binder/" + kName;
    // Confirms the premise, without which the test would pass on an ordinary short path.
    ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
    struct stat st;
    // lstat does not follow links, so the socket itself has to be at the long path.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    sp<IBinder> remote = lookup();
    ASSERT_NE(remote, nullptr);
    Parcel data, reply;
    EXPECT_EQ(remote->transact(3, data, &reply), android::OK);
    EXPECT_EQ(reply.readInt32(), 3);
    server->stop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
    host::testing::setDeviceRoot(root_);
}

TEST_F(Transport, APeerOfAnotherUserIsRefused) {
    // CI runs as root: a child binds the socket, becomes "nobody" and only
    // then listens, so the listener's credentials are nobody's.
    ASSERT_EQ(::geteuid(), 0u) << "this test needs root to start a peer of another user";
    vdtest::ForeignListener listener(socketPath());
    ASSERT_TRUE(listener.listening());
    // The connection itself succeeds. The null comes from the check of the peer's user id in
    // getService.
    EXPECT_EQ(lookup(), nullptr);
    // A failed connection also gives null, so the log line proves which of the two happened. Both
    // accepted ids are 0 because the test runs as root.
    EXPECT_NE(logText().find("refused service test.service: its user id 65534 is neither 0 nor 0"),
              std::string::npos)
            << logText();
    EXPECT_TRUE(listener.finish());
}

}  // namespace
