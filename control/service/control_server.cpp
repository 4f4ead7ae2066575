#include "control/service/control_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "control/common/control_socket.h"
#include "control/service/operations.h"
#include "host/log.h"

namespace vdservice {

using vdcontrol::Json;
using vdcontrol::LineChannel;

namespace {

using Clock = std::chrono::steady_clock;

const char kTag[] = "vd_service";
// Accepted in one round of the read loop, so reading keeps up.
constexpr int kAcceptsPerRound = 64;
// How long accepting pauses when the process has no descriptor left.
constexpr auto kDescriptorPause = std::chrono::milliseconds(100);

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

// Sends the result line of a refusal without waiting, and closes.
void refuse(int fd, OpResult::Kind kind, const std::string& error) {
    std::string line = resultMessage(OpResult::failed(kind, error)).dump() + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        // the client is gone or reads nothing: it is closed all the same
    }
    ::close(fd);
}

// Gives freed buffers of large requests back to the system: the allocator
// keeps them otherwise.
void returnMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::string sizeText(size_t bytes) {
    if (bytes % (1u << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    if (bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

std::string secondsText(std::chrono::milliseconds time) {
    char text[32];
    snprintf(text, sizeof(text), "%g s", static_cast<double>(time.count()) / 1000);
    return text;
}

int pollTimeout(Clock::time_point until, Clock::time_point now) {
    if (until <= now)
        return 0;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(ms, 60000));
}

}  // namespace

struct ControlServer::Waiting {
    int fd = -1;
    std::string line;
    Clock::time_point deadline;
    bool large = false;  // holds one of the large-line places
};

ControlServer::ControlServer(DaemonLink& link, Store& store, ControlLimits limits)
    : link_(link), store_(store), limits_(limits) {}

ControlServer::~ControlServer() {
    stop();
}

bool ControlServer::start(int listenFd) {
    listenFd_ = listenFd;
    int flags = fcntl(listenFd_, F_GETFL);
    if (flags < 0 || fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0)
        return false;
    readThread_ = std::thread([this] { readLoop(); });
    return true;
}

size_t ControlServer::running() {
    vd::LockGuard<vd::Mutex> lock(mutex_);
    return running_;
}

void ControlServer::readLoop() {
    std::vector<Waiting> waiting;
    size_t large = 0;
    Clock::time_point acceptPaused = Clock::time_point::min();
    for (;;) {
        Clock::time_point now = Clock::now();
        bool accepting = now >= acceptPaused;
        Clock::time_point wake = accepting ? Clock::time_point::max() : acceptPaused;
        std::vector<pollfd> fds;
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({accepting ? listenFd_ : -1, POLLIN, 0});
        for (const Waiting& w : waiting) {
            fds.push_back({w.fd, POLLIN, 0});
            wake = std::min(wake, w.deadline);
        }
        int timeout = wake == Clock::time_point::max() ? -1 : pollTimeout(wake, now);
        int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (fds[0].revents & POLLIN) != 0)
            break;
        now = Clock::now();
        size_t largeBefore = large;
        std::vector<Waiting> kept;
        kept.reserve(waiting.size());
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            bool keep = fds[i + 2].revents == 0 || readFrom(w, large);
            if (keep && now >= w.deadline) {
                refuse(w.fd, OpResult::Invalid,
                       "no whole request line within " + secondsText(limits_.requestTime));
                if (w.large)
                    --large;
                keep = false;
            }
            if (keep)
                kept.push_back(std::move(w));
        }
        waiting.swap(kept);
        if (accepting && (fds[1].revents & POLLIN) != 0) {
            if (!accept(waiting, large))
                acceptPaused = Clock::now() + kDescriptorPause;
        }
        if (large < largeBefore)
            returnMemory();
    }
    for (Waiting& w : waiting)
        ::close(w.fd);
}

bool ControlServer::accept(std::vector<Waiting>& waiting, size_t& large) {
    for (int i = 0; i < kAcceptsPerRound; ++i) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno != EMFILE && errno != ENFILE)
                return true;
            // No descriptor left: the client that has waited longest goes.
            if (waiting.empty())
                return false;
            refuse(waiting.front().fd, OpResult::Failed,
                   "vd_service has too many clients; this one sent no request in time");
            if (waiting.front().large)
                --large;
            waiting.erase(waiting.begin());
            continue;
        }
        if (!vdcontrol::peerAccepted(fd)) {
            __android_log_print(ANDROID_LOG_ERROR, kTag,
                                "refused a client of another user on the control socket");
            ::close(fd);
            continue;
        }
        if (waiting.size() >= limits_.waiting) {
            refuse(waiting.front().fd, OpResult::Failed,
                   "vd_service has too many clients waiting; this one sent no request in time");
            if (waiting.front().large)
                --large;
            waiting.erase(waiting.begin());
        }
        Waiting w;
        w.fd = fd;
        w.deadline = Clock::now() + limits_.requestTime;
        waiting.push_back(std::move(w));
    }
    return true;
}

bool ControlServer::readFrom(Waiting& client, size_t& large) {
    char chunk[65536];
    ssize_t n = ::read(client.fd, chunk, sizeof(chunk));
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    auto release = [&] {
        if (client.large)
            --large;
        client.large = false;
        std::string().swap(client.line);
    };
    if (n <= 0) {
        // Gone before its request was whole: nobody to answer.
        ::close(client.fd);
        release();
        return false;
    }
    const char* end = static_cast<const char*>(memchr(chunk, '\n', static_cast<size_t>(n)));
    client.line.append(chunk,
                       end != nullptr ? static_cast<size_t>(end - chunk) : static_cast<size_t>(n));
    if (client.line.size() > limits_.smallLine && !client.large) {
        if (large >= limits_.largeLines) {
            refuse(client.fd, OpResult::Failed,
                   "vd_service is reading other large requests; send this one again later");
            release();
            return false;
        }
        client.large = true;
        ++large;
    }
    if (client.line.size() > limits_.largeLine) {
        refuse(client.fd, OpResult::Invalid,
               "a request line is at most " + sizeText(limits_.largeLine) + " long");
        release();
        return false;
    }
    if (end == nullptr)
        return true;
    Json request = Json::parse(client.line);
    size_t size = client.line.size();
    release();
    if (!request || !json_is_object(request.get())) {
        refuse(client.fd, OpResult::Invalid, "a request is one JSON object on one line");
        return false;
    }
    std::string op = request.text("op");
    if (size > limits_.smallLine && op != "config-set") {
        refuse(client.fd, OpResult::Invalid,
               "a request is at most " + sizeText(limits_.smallLine) +
                       " long (only config-set carries more: its document)");
        return false;
    }
    dispatch(client.fd, std::move(request));
    return false;
}

bool ControlServer::dispatch(int fd, Json request) {
    {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        if (stopping_) {
            ::close(fd);
            return false;
        }
        if (running_ >= limits_.running) {
            refuse(fd, OpResult::Failed,
                   "vd_service is carrying out " + std::to_string(limits_.running) +
                           " requests at once; ask again later");
            return false;
        }
        ++running_;
        fds_.push_back(fd);
    }
    // The answer is written in blocking mode, but never waits on a client
    // that reads nothing for longer than the send time.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    auto seconds = std::chrono::duration_cast<std::chrono::microseconds>(limits_.sendTime);
    timeval tv = {static_cast<time_t>(seconds.count() / 1000000),
                  static_cast<suseconds_t>(seconds.count() % 1000000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    auto shared = std::make_shared<Json>(std::move(request));
    try {
        std::thread([this, fd, shared] { serve(fd, *shared); }).detach();
    } catch (const std::system_error&) {
        vd::LockGuard<vd::Mutex> lock(mutex_);
        --running_;
        fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
        refuse(fd, OpResult::Failed, "vd_service cannot start a thread for this request");
        return false;
    }
    return true;
}

void ControlServer::serve(int fd, const Json& request) {
    {
        LineChannel channel(fd);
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
    // A document is the only large request.
    if (request.text("op") == "config-set")
        returnMemory();
    vd::LockGuard<vd::Mutex> lock(mutex_);
    fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
    ::close(fd);
    --running_;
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
    if (readThread_.joinable())
        readThread_.join();
    ::close(listenFd_);
    vd::LockGuard<vd::Mutex> lock(mutex_);
    for (int fd : fds_)
        ::shutdown(fd, SHUT_RDWR);
    while (running_ > 0)
        ended_.wait(mutex_);
    ::close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace vdservice
