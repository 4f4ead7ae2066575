#include "control/console/console_connections.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "control/console/console_access.h"

namespace vdconsole {

namespace {

// A closed connection drops what its client still sends for this long (at
// most this much), so that the client reads its answer before the close.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr size_t kDrainBytes = 16u << 20;

bool headWhole(const std::string& input) {
    return input.find("\r\n\r\n") != std::string::npos || input.find("\n\n") != std::string::npos;
}

int pollTimeout(Clock::time_point until, Clock::time_point now) {
    if (until == Clock::time_point::max())
        return -1;
    if (until <= now)
        return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(ms, 60000));
}

}  // namespace

void writeAnswerNow(int fd, int status, const std::string& reason, const std::string& body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& header : securityHeaders())
        text += header.first + ": " + header.second + "\r\n";
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // the client is gone or reads nothing: it is closed all the same
    }
}

ConsoleConnections::ConsoleConnections(const ConnectionLimits& limits, Answer answer)
    : limits_(limits), answer_(std::move(answer)) {}

ConsoleConnections::~ConsoleConnections() {
    stop();
}

bool ConsoleConnections::start() {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;
    try {
        readThread_ = std::thread([this] { readLoop(); });
    } catch (const std::system_error&) {
        ::close(wakeFd_);
        wakeFd_ = -1;
        return false;
    }
    return true;
}

size_t ConsoleConnections::running() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return running_;
}

void ConsoleConnections::wake() {
    uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof(one)) != sizeof(one)) {
        // the counter is already set: the loop wakes all the same
    }
}

void ConsoleConnections::add(int fd) {
    Waiting w;
    w.connection.fd = fd;
    w.until = Clock::now() + limits_.requestTime;
    park(std::move(w));
}

void ConsoleConnections::park(Waiting w) {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (!stopping_ && wakeFd_ >= 0) {
            incoming_.push_back(std::move(w));
            w.connection.fd = -1;
        }
    }
    if (w.connection.fd >= 0)
        ::close(w.connection.fd);
    else
        wake();
}

void ConsoleConnections::readLoop() {
    std::deque<Waiting> waiting;
    for (;;) {
        {
            vd::LockGuard<vd::Mutex> lock(mutex_);
            if (stopping_)
                break;
            while (!incoming_.empty()) {
                waiting.push_back(std::move(incoming_.front()));
                incoming_.pop_front();
            }
        }
        // A connection back with its next head already read is answered at
        // once; beyond the bound, the one that has waited longest goes.
        Clock::time_point now = Clock::now();
        std::deque<Waiting> kept;
        for (Waiting& w : waiting) {
            if (!w.draining && headWhole(w.connection.input)) {
                dispatch(std::move(w.connection));
                continue;
            }
            kept.push_back(std::move(w));
        }
        waiting.swap(kept);
        while (waiting.size() > limits_.waiting) {
            ::close(waiting.front().connection.fd);
            waiting.pop_front();
        }

        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        Clock::time_point wakeAt = Clock::time_point::max();
        for (const Waiting& w : waiting) {
            fds.push_back({w.connection.fd, POLLIN, 0});
            wakeAt = std::min(wakeAt, w.until);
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
        kept.clear();
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            bool keep = rc <= 0 || fds[i + 1].revents == 0 || readFrom(w, now);
            if (keep && now >= w.until) {
                // A request begun and not whole in time is told so.
                if (w.started && !w.draining)
                    writeAnswerNow(w.connection.fd, 408, "Request Timeout",
                                   "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"the request "
                                   "was not whole in time\",\"result\":{}}\n");
                ::close(w.connection.fd);
                keep = false;
            }
            if (keep)
                kept.push_back(std::move(w));
        }
        waiting.swap(kept);
    }
    for (Waiting& w : waiting)
        ::close(w.connection.fd);
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (Waiting& w : incoming_)
        ::close(w.connection.fd);
    incoming_.clear();
}

bool ConsoleConnections::readFrom(Waiting& w, Clock::time_point now) {
    char chunk[16384];
    ssize_t n = ::recv(w.connection.fd, chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        ::close(w.connection.fd);
        return false;
    }
    if (w.draining) {
        w.dropped += static_cast<size_t>(n);
        if (w.dropped <= kDrainBytes)
            return true;
        ::close(w.connection.fd);
        return false;
    }
    if (!w.started) {
        w.started = true;
        w.until = now + limits_.requestTime;
        w.connection.deadline = w.until;
    }
    w.connection.input.append(chunk, static_cast<size_t>(n));
    if (headWhole(w.connection.input)) {
        dispatch(std::move(w.connection));
        return false;
    }
    if (w.connection.input.size() > limits_.head) {
        writeAnswerNow(w.connection.fd, 431, "Request Header Fields Too Large",
                       "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"the request line and "
                       "headers are at most " +
                               std::to_string(limits_.head / 1024) + " KiB\",\"result\":{}}\n");
        ::close(w.connection.fd);
        return false;
    }
    return true;
}

void ConsoleConnections::dispatch(Connection connection) {
    bool refused = false;
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_) {
            ::close(connection.fd);
            return;
        }
        refused = running_ >= limits_.running;
        if (!refused) {
            ++running_;
            answering_.push_back(connection.fd);
        }
    }
    if (refused) {
        writeAnswerNow(connection.fd, 503, "Service Unavailable",
                       "{\"ok\":false,\"kind\":\"failed\",\"error\":\"the console is answering " +
                               std::to_string(limits_.running) +
                               " requests at once; ask again later\",\"result\":{}}\n");
        ::close(connection.fd);
        return;
    }
    auto shared = std::make_shared<Connection>(std::move(connection));
    try {
        std::thread([this, shared] { answerOn(std::move(*shared)); }).detach();
    } catch (const std::system_error&) {
        {
            vd::LockGuard<vd::Mutex> lock(mutex_);
            --running_;
            answering_.erase(std::remove(answering_.begin(), answering_.end(), shared->fd),
                             answering_.end());
            ended_.notify_all();
        }
        ::close(shared->fd);
    }
}

void ConsoleConnections::answerOn(Connection connection) {
    bool keep = answer_(connection);
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        answering_.erase(std::remove(answering_.begin(), answering_.end(), connection.fd),
                         answering_.end());
    }
    Waiting w;
    if (keep) {
        w.until = Clock::now() + limits_.idleTime;
    } else {
        // The answer is out: the client sees the end of it, and what it still
        // sends is dropped for a moment instead of resetting the connection.
        ::shutdown(connection.fd, SHUT_WR);
        w.draining = true;
        w.until = Clock::now() + kDrainTime;
        connection.input.clear();
    }
    w.connection = std::move(connection);
    park(std::move(w));
    vd::LockGuard<vd::Mutex> lock(mutex_);
    --running_;
    ended_.notify_all();
}

void ConsoleConnections::stop() {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_ || wakeFd_ < 0)
            return;
        stopping_ = true;
    }
    wake();
    if (readThread_.joinable())
        readThread_.join();
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (int fd : answering_)
        ::shutdown(fd, SHUT_RDWR);
    while (running_ > 0)
        ended_.wait(mutex_);
    ::close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace vdconsole
