#include "control/common/bounded_connections.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vdcontrol {

namespace {

using Clock = BoundedConnections::Clock;

// Accepted in one round of the read loop, so reading keeps up.
constexpr int kAcceptsPerRound = 64;
// How long accepting pauses when the process has no descriptor left.
constexpr auto kDescriptorPause = std::chrono::milliseconds(100);

int pollTimeout(Clock::time_point until, Clock::time_point now) {
    if (until == Clock::time_point::max())
        return -1;
    if (until <= now)
        return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(ms, 60000));
}

}  // namespace

bool BoundedConnections::Reader::taken(Waiting&) {
    return true;
}

std::unique_ptr<BoundedConnections::Waiting> BoundedConnections::Reader::accepted(int fd) {
    ::close(fd);
    return nullptr;
}

BoundedConnections::BoundedConnections(Reader& reader, size_t waiting, size_t running)
    : reader_(reader), maxWaiting_(waiting), maxRunning_(running) {}

BoundedConnections::~BoundedConnections() {
    stop();
}

bool BoundedConnections::start(int listenFd) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;
    listenFd_ = listenFd;
    try {
        readThread_ = std::thread([this] { readLoop(); });
    } catch (const std::system_error&) {
        ::close(wakeFd_);
        wakeFd_ = -1;
        listenFd_ = -1;
        return false;
    }
    return true;
}

size_t BoundedConnections::running() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return running_;
}

void BoundedConnections::wake() {
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof(one)) != sizeof(one)) {
        // the counter is already set: the loop wakes all the same
    }
}

void BoundedConnections::add(std::unique_ptr<Waiting> client) {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (!stopping_ && wakeFd_ >= 0)
            incoming_.push_back(std::move(client));
    }
    if (client != nullptr)
        ::close(client->fd);
    else
        wake();
}

void BoundedConnections::readLoop() {
    Clock::time_point acceptPaused = Clock::time_point::min();
    for (;;) {
        Clients incoming;
        {
            vd::LockGuard<vd::Mutex> lock(mutex_);
            if (stopping_)
                break;
            incoming.swap(incoming_);
        }
        for (auto& client : incoming)
            hold(std::move(client));

        Clock::time_point now = Clock::now();
        bool accepting = listenFd_ >= 0 && now >= acceptPaused;
        Clock::time_point wakeAt =
                listenFd_ >= 0 && !accepting ? acceptPaused : Clock::time_point::max();
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
        for (const auto& client : waiting_) {
            fds.push_back({client->fd, POLLIN, 0});
            wakeAt = std::min(wakeAt, client->until);
        }
        int rc = ::poll(fds.data(), fds.size(), pollTimeout(wakeAt, now));
        if (rc < 0 && errno != EINTR)
            break;
        if (rc > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t count;
            if (::read(wakeFd_, &count, sizeof(count)) < 0) {
                // nothing to take: another round looks again
            }
        }
        now = Clock::now();
        Clients kept;
        for (size_t i = 0; i < waiting_.size(); ++i) {
            Waiting& client = *waiting_[i];
            bool keep = rc <= 0 || fds[i + 2].revents == 0 || reader_.readFrom(client, now);
            if (keep && now >= client.until) {
                reader_.expired(client);
                ::close(client.fd);
                keep = false;
            }
            if (keep)
                kept.push_back(std::move(waiting_[i]));
        }
        waiting_.swap(kept);
        if (rc > 0 && accepting && (fds[1].revents & POLLIN) != 0 && !acceptAll())
            acceptPaused = Clock::now() + kDescriptorPause;
    }
    for (auto& client : waiting_)
        ::close(client->fd);
    waiting_.clear();
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (auto& client : incoming_)
        ::close(client->fd);
    incoming_.clear();
}

void BoundedConnections::hold(std::unique_ptr<Waiting> client) {
    if (!reader_.taken(*client))
        return;
    waiting_.push_back(std::move(client));
    while (waiting_.size() > maxWaiting_)
        closeOldest(Crowd::Waiting);
}

void BoundedConnections::closeOldest(Crowd why) {
    reader_.evicted(*waiting_.front(), why);
    ::close(waiting_.front()->fd);
    waiting_.pop_front();
}

bool BoundedConnections::acceptAll() {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EMFILE && errno != ENFILE)
                return true;
            // No descriptor left: the client that has waited longest goes.
            if (waiting_.empty())
                return false;
            closeOldest(Crowd::Descriptors);
            continue;
        }
        std::unique_ptr<Waiting> client = reader_.accepted(fd);
        if (client != nullptr)
            hold(std::move(client));
    }
    return true;
}

BoundedConnections::Run BoundedConnections::run(int fd, std::function<void()> answer,
                                                std::function<void()> then) {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_)
            return Run::Stopping;
        if (running_ >= maxRunning_)
            return Run::Busy;
        ++running_;
        ++threads_;
        answering_.push_back(fd);
    }
    try {
        std::thread([this, fd, answer = std::move(answer), then = std::move(then)] {
            answer();
            {
                vd::LockGuard<vd::Mutex> lock(mutex_);
                forget(fd);
                --running_;
            }
            then();
            vd::LockGuard<vd::Mutex> lock(mutex_);
            --threads_;
            ended_.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        forget(fd);
        --running_;
        --threads_;
        ended_.notify_all();
        return Run::NoThread;
    }
    return Run::Started;
}

void BoundedConnections::forget(int fd) {
    answering_.erase(std::remove(answering_.begin(), answering_.end(), fd), answering_.end());
}

void BoundedConnections::stop() {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_ || wakeFd_ < 0)
            return;
        stopping_ = true;
    }
    wake();
    if (readThread_.joinable())
        readThread_.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (int fd : answering_)
        ::shutdown(fd, SHUT_RDWR);
    while (threads_ > 0)
        ended_.wait(mutex_);
    ::close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace vdcontrol
