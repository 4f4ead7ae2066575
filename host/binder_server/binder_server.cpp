#include <binder/BinderServer.h>

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <binder/Binder.h>
#include <binder/Parcel.h>

#include "base/thread_annotations.h"
#include "host/binder/frame.h"
#include "host/binder/service_path.h"
#include "host/binder/unix_socket.h"

namespace android {

namespace {

using host::binder::getU32;
using host::binder::kMaxFrameData;
using host::binder::putU32;

// An open connection; its thread removes it when the connection ends.
struct Connection {
    int fd;
};

// The connection whose transaction this thread is serving, or -1.
thread_local int tServingFd = -1;

}  // namespace

struct BinderServer::State {
    std::string path;
    sp<IBinder> binder;
    int listenFd = -1;
    int wakeFd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    std::thread acceptThread;

    std::mutex stopMutex;  // serialises stop() as a whole
    mutable vd::Mutex mutex;
    bool stopped GUARDED_BY(mutex) = false;
    // Connection threads are detached: nothing piles up while a server runs
    // for the life of the process. stop() waits for this list to empty.
    std::list<Connection> connections GUARDED_BY(mutex);
    std::condition_variable_any connectionEnded;

    void acceptLoop();
    void serve(std::list<Connection>::iterator connection);
    int connectionFd(std::list<Connection>::iterator connection) {
        vd::LockGuard<vd::Mutex> lock(mutex);
        return connection->fd;
    }
};

void BinderServer::State::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS) {
                // Out of descriptors: wait a little (or for stop) and try again.
                pollfd wake = {wakeFd, POLLIN, 0};
                if (::poll(&wake, 1, 10) > 0)
                    return;
            }
            continue;
        }
        vd::LockGuard<vd::Mutex> lock(mutex);
        if (stopped) {
            ::close(fd);
            return;
        }
        auto connection = connections.insert(connections.end(), Connection{fd});
        try {
            std::thread([this, connection] { serve(connection); }).detach();
        } catch (const std::system_error&) {
            connections.erase(connection);  // no thread to serve it: refuse it
            ::close(fd);
        }
    }
}

void BinderServer::State::serve(std::list<Connection>::iterator connection) {
    int fd = connectionFd(connection);
    BBinder* local = binder->localBinder();
    Parcel::Buffer body;
    for (;;) {
        uint8_t head[host::binder::kTransactionHeaderSize];
        if (!host::binder::readFully(fd, head, sizeof(head)))
            break;
        uint32_t code = getU32(head);
        uint32_t flags = getU32(head + 4);
        size_t size = getU32(head + 8);
        if (size > kMaxFrameData || !host::binder::readBody(fd, size, body))
            break;  // an oversized frame cannot be skipped safely
        Parcel data;
        data.adoptData(std::move(body));
        Parcel reply;
        tServingFd = fd;
        status_t status = local->transact(code, data, &reply, flags);
        tServingFd = -1;
        body = data.releaseData();  // its pages are reused for the next frame
        if ((flags & IBinder::FLAG_ONEWAY) != 0)
            continue;
        if (status == DEAD_OBJECT)
            break;  // the binder asked to drop the connection unanswered
        if (reply.dataSize() > kMaxFrameData) {
            status = FAILED_TRANSACTION;
            reply.freeData();
        }
        uint8_t replyHead[host::binder::kReplyHeaderSize];
        putU32(replyHead, static_cast<uint32_t>(status));
        putU32(replyHead + 4, static_cast<uint32_t>(reply.dataSize()));
        if (!host::binder::sendFully(fd, replyHead, sizeof(replyHead), reply.data(),
                                     reply.dataSize()))
            break;
    }
    vd::LockGuard<vd::Mutex> lock(mutex);
    ::close(connection->fd);
    connections.erase(connection);
    connectionEnded.notify_all();
}

BinderServer::BinderServer(State* state) : mState(state) {}

BinderServer::~BinderServer() {
    stop();
    if (mState->wakeFd >= 0)
        ::close(mState->wakeFd);
    delete mState;
}

sp<BinderServer> BinderServer::start(const String16& name, const sp<IBinder>& binder,
                                     status_t* status) {
    status_t ignored;
    status_t& result = status != nullptr ? *status : ignored;
    if (binder == nullptr || binder->localBinder() == nullptr) {
        result = BAD_VALUE;
        return nullptr;
    }
    std::string path;
    if (!host::binder::servicePath(name, path)) {
        result = BAD_VALUE;
        return nullptr;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            result = ALREADY_EXISTS;
            return nullptr;
        }
        int probe = host::binder::connectUnix(path);
        if (probe >= 0) {
            ::close(probe);
            result = ALREADY_EXISTS;
            return nullptr;
        }
        ::unlink(path.c_str());  // left behind by a server that is gone
    }

    std::unique_ptr<State> state(new State);
    state->path = path;
    state->binder = binder;
    state->listenFd = host::binder::listenUnix(path, 64);
    if (state->listenFd < 0) {
        result = errno == EADDRINUSE ? ALREADY_EXISTS : -errno;
        return nullptr;
    }
    if (::stat(path.c_str(), &st) == 0) {
        state->dev = st.st_dev;
        state->ino = st.st_ino;
    }
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC);
    if (state->wakeFd < 0) {
        result = -errno;
        ::close(state->listenFd);
        ::unlink(path.c_str());
        return nullptr;
    }
    State* raw = state.release();
    sp<BinderServer> server = new BinderServer(raw);
    raw->acceptThread = std::thread([raw] { raw->acceptLoop(); });
    result = OK;
    return server;
}

void BinderServer::stop() {
    State& s = *mState;
    std::lock_guard<std::mutex> stopping(s.stopMutex);
    {
        vd::LockGuard<vd::Mutex> lock(s.mutex);
        if (s.stopped)
            return;
        s.stopped = true;
    }
    uint64_t one = 1;
    if (::write(s.wakeFd, &one, sizeof(one)) != sizeof(one)) {
        // An eventfd write only fails on overflow, which cannot happen here.
    }
    if (s.acceptThread.joinable())
        s.acceptThread.join();
    if (s.listenFd >= 0)
        ::close(s.listenFd);
    s.listenFd = -1;
    // Remove the socket file only if it is still ours.
    struct stat st;
    if (::lstat(s.path.c_str(), &st) == 0 && st.st_dev == s.dev && st.st_ino == s.ino)
        ::unlink(s.path.c_str());

    vd::LockGuard<vd::Mutex> lock(s.mutex);
    for (Connection& c : s.connections)
        ::shutdown(c.fd, SHUT_RDWR);
    while (!s.connections.empty())
        s.connectionEnded.wait(s.mutex);
}

void BinderServer::dropConnections() {
    vd::LockGuard<vd::Mutex> lock(mState->mutex);
    for (Connection& c : mState->connections)
        ::shutdown(c.fd, SHUT_RDWR);
}

size_t BinderServer::connectionCount() const {
    vd::LockGuard<vd::Mutex> lock(mState->mutex);
    return mState->connections.size();
}

bool BinderServer::callerConnected() {
    if (tServingFd < 0)
        return true;
    // The caller sends nothing while it waits for its reply, so anything
    // readable now is the end of the stream.
    pollfd p = {tServingFd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 0;
}

pid_t BinderServer::callerPid() {
    if (tServingFd < 0)
        return 0;
    struct ucred cred;
    socklen_t size = sizeof(cred);
    if (::getsockopt(tServingFd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return 0;
    return cred.pid;
}

const std::string& BinderServer::socketPath() const {
    return mState->path;
}

}  // namespace android
