/*
 * Accepts local clients on one thread and gives each accepted connection a detached thread, which
 * reads one request, runs the operation found under its "op" name against the shared link and
 * store, writes the result and closes the socket. mutex_ guards the connection count, the
 * descriptor list and the stop flag that these threads share with stop(). The link and the store
 * are held by reference and must outlive the server.
 */
#include "control/service/control_server.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "control/common/control_socket.h"
#include "control/common/json_lines.h"
#include "control/service/operations.h"
#include "host/log.h"

namespace vdservice {

using vdcontrol::Json;
using vdcontrol::LineChannel;

namespace {

constexpr int kRequestTimeoutMs = 10000;

class ChannelReply : public Reply {
  public:
    explicit ChannelReply(LineChannel& channel) : channel_(channel) {}
    void progress(const std::string& text) override {
        Json message = Json::object();
        message.set("progress", text);
        channel_.send(message);
    }
    bool stream(const Json& message) override { return channel_.send(message); }
    bool clientGone() override { return channel_.peerClosed(); }

  private:
    LineChannel& channel_;
};

}  // namespace

ControlServer::ControlServer(DaemonLink& link, Store& store) : link_(link), store_(store) {}

ControlServer::~ControlServer() {
    stop();
}

bool ControlServer::start(int listenFd) {
    listenFd_ = listenFd;
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ControlServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int rc = ::poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR)
            continue;
        // The eventfd is never read, so once stop() has written to it, it stays readable and ends
        // this loop even if a client is waiting too.
        if (rc < 0 || (fds[1].revents & POLLIN) != 0)
            return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        if (!vdcontrol::peerAccepted(fd)) {
            __android_log_print(ANDROID_LOG_ERROR, "vd_service",
                                "refused a client of another user on the control socket");
            ::close(fd);
            continue;
        }
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return;
        }
        // The connection is counted and listed before its thread starts, so stop() can't miss it;
        // if the thread can't be created, both steps are undone here.
        ++connections_;
        fds_.push_back(fd);
        try {
            std::thread([this, fd] { serve(fd); }).detach();
        } catch (const std::system_error&) {
            --connections_;
            fds_.pop_back();
            ::close(fd);
        }
    }
}

void ControlServer::serve(int fd) {
    LineChannel channel(fd);
    Json request;
    bool timedOut = false;
    if (!channel.receive(request, kRequestTimeoutMs, &timedOut)) {
        // A client that sent nothing in time or has hung up gets no answer; other unusable input
        // gets the refusal.
        if (!timedOut && !channel.peerClosed())
            channel.send(resultMessage(OpResult::failed(
                    OpResult::Invalid, "a request is one JSON object on one line")));
    } else {
        ChannelReply reply(channel);
        std::string name = request.text("op");
        Operation operation = findOperation(name);
        OpResult result;
        if (operation == nullptr) {
            result = OpResult::failed(OpResult::Invalid, "unknown operation \"" + name + "\"");
        } else {
            OpContext ctx(link_, store_, request, reply);
            result = operation(ctx);
        }
        channel.send(resultMessage(result));
    }
    // The descriptor leaves the list before it is closed, under one lock, so stop() can't shut
    // down a number the system has already given to something else. Notifying with the lock held
    // keeps stop() from returning while this thread still uses the server.
    vd::LockGuard<vd::Mutex> lock(mutex_);
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
    --connections_;
    ended_.notify_all();
}

void ControlServer::stop() {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_ || wakeFd_ < 0)
            return;
        stopping_ = true;
    }
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof(one)) != sizeof(one)) {
        // cannot fail for an eventfd below its limit
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    ::close(listenFd_);
    // The accept thread has ended, so the list can only shrink from here. The wait releases
    // mutex_, which serve() needs to sign off.
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (int fd : fds_)
        ::shutdown(fd, SHUT_RDWR);
    while (connections_ > 0)
        ended_.wait(mutex_);
    ::close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace vdservice
