#include "control/console/connection_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

namespace vdconsole {

namespace {

constexpr size_t kWatchedHead = 8192;

void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(Connection& connection, std::chrono::milliseconds sendTime)
    : connection_(connection), sendTime_(sendTime) {}

bool ConnectionStream::waitFor(short events, Clock::time_point until) const {
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= until)
            return false;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        pollfd p = {connection_.fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(ms, 60000)));
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return false;
        if (rc > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool ConnectionStream::is_readable() const {
    return !connection_.input.empty() || waitFor(POLLIN, connection_.deadline);
}

bool ConnectionStream::is_writable() const {
    return !mustClose_ && waitFor(POLLOUT, Clock::now() + sendTime_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (!connection_.input.empty()) {
        size_t n = std::min(size, connection_.input.size());
        memcpy(ptr, connection_.input.data(), n);
        connection_.input.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    // The whole request by its deadline, however slowly it comes.
    for (;;) {
        ssize_t n = ::recv(connection_.fd, ptr, size, 0);
        if (n >= 0) {
            if (n == 0)
                mustClose_ = true;
            return n;
        }
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, connection_.deadline)) {
            mustClose_ = true;
            return -1;
        }
    }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    watchAnswer(ptr, size);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::send(connection_.fd, ptr + done, size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            waitFor(POLLOUT, Clock::now() + sendTime_))
            continue;
        mustClose_ = true;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::watchAnswer(const char* ptr, size_t size) {
    if (!watching_)
        return;
    answerHead_.append(ptr, std::min(size, kWatchedHead));
    size_t end = answerHead_.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (answerHead_.size() > kWatchedHead)
            watching_ = false;
        return;
    }
    std::string head = answerHead_.substr(0, end + 2);
    // "HTTP/1.1 100 Continue" comes before the answer itself.
    if (head.compare(0, 10, "HTTP/1.1 1") == 0) {
        answerHead_.erase(0, end + 4);
        watchAnswer("", 0);
        return;
    }
    if (head.find("\r\nConnection: close\r\n") != std::string::npos)
        mustClose_ = true;
    watching_ = false;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    port = 0;
    ip.clear();
    if (getpeername(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address = {};
    socklen_t length = sizeof(address);
    port = 0;
    ip.clear();
    if (getsockname(connection_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        addressOf(address, ip, port);
}

}  // namespace vdconsole
