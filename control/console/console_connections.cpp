#include "control/console/console_connections.h"

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <utility>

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

struct ConsoleConnections::Client : Waiting {
    std::string input;  // read and not yet taken by a request
    Clock::time_point deadline;
    bool started = false;   // a byte of the next request came
    bool draining = false;  // answered and closing: what comes is dropped
    size_t dropped = 0;

    // The connection its request is answered on.
    Connection handOver() {
        Connection connection;
        connection.fd = fd;
        connection.input = std::move(input);
        connection.deadline = deadline;
        return connection;
    }
};

ConsoleConnections::ConsoleConnections(const ConnectionLimits& limits, Answer answer)
    : limits_(limits),
      answer_(std::move(answer)),
      connections_(*this, limits.waiting, limits.running) {}

ConsoleConnections::~ConsoleConnections() {
    stop();
}

bool ConsoleConnections::start() {
    return connections_.start();
}

void ConsoleConnections::stop() {
    connections_.stop();
}

size_t ConsoleConnections::running() {
    return connections_.running();
}

void ConsoleConnections::add(int fd) {
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->until = Clock::now() + limits_.requestTime;
    connections_.add(std::move(client));
}

bool ConsoleConnections::taken(Waiting& waiting) {
    Client& client = static_cast<Client&>(waiting);
    if (client.draining || !headWhole(client.input))
        return true;
    dispatch(client.handOver());
    return false;
}

void ConsoleConnections::expired(Waiting& waiting) {
    Client& client = static_cast<Client&>(waiting);
    // A request begun and not whole in time is told so.
    if (client.started && !client.draining)
        writeAnswerNow(client.fd, 408, "Request Timeout",
                       "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"the request "
                       "was not whole in time\",\"result\":{}}\n");
}

void ConsoleConnections::evicted(Waiting&, vdcontrol::BoundedConnections::Crowd) {
    // closed without a word: it has sent no request the answer could be for
}

bool ConsoleConnections::readFrom(Waiting& waiting, Clock::time_point now) {
    Client& w = static_cast<Client&>(waiting);
    char chunk[16384];
    ssize_t n = ::recv(w.fd, chunk, sizeof(chunk), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return true;
    if (n <= 0) {
        ::close(w.fd);
        return false;
    }
    if (w.draining) {
        w.dropped += static_cast<size_t>(n);
        if (w.dropped <= kDrainBytes)
            return true;
        ::close(w.fd);
        return false;
    }
    if (!w.started) {
        w.started = true;
        w.until = now + limits_.requestTime;
        w.deadline = w.until;
    }
    w.input.append(chunk, static_cast<size_t>(n));
    if (headWhole(w.input)) {
        dispatch(w.handOver());
        return false;
    }
    if (w.input.size() > limits_.head) {
        writeAnswerNow(w.fd, 431, "Request Header Fields Too Large",
                       "{\"ok\":false,\"kind\":\"invalid\",\"error\":\"the request line and "
                       "headers are at most " +
                               std::to_string(limits_.head / 1024) + " KiB\",\"result\":{}}\n");
        ::close(w.fd);
        return false;
    }
    return true;
}

void ConsoleConnections::dispatch(Connection connection) {
    struct Answering {
        Connection connection;
        bool keep = false;
    };
    int fd = connection.fd;
    auto answering = std::make_shared<Answering>();
    answering->connection = std::move(connection);
    using Run = vdcontrol::BoundedConnections::Run;
    switch (connections_.run(
            fd, [this, answering] { answering->keep = answer_(answering->connection); },
            [this, answering] { answered(std::move(answering->connection), answering->keep); })) {
        case Run::Started:
            break;
        case Run::Busy:
            writeAnswerNow(
                    fd, 503, "Service Unavailable",
                    "{\"ok\":false,\"kind\":\"failed\",\"error\":\"the console is answering " +
                            std::to_string(limits_.running) +
                            " requests at once; ask again later\",\"result\":{}}\n");
            ::close(fd);
            break;
        case Run::Stopping:
        case Run::NoThread:
            ::close(fd);
            break;
    }
}

void ConsoleConnections::answered(Connection connection, bool keep) {
    auto client = std::make_unique<Client>();
    if (keep) {
        client->until = Clock::now() + limits_.idleTime;
    } else {
        // The answer is out: the client sees the end of it, and what it still
        // sends is dropped for a moment instead of resetting the connection.
        ::shutdown(connection.fd, SHUT_WR);
        client->draining = true;
        client->until = Clock::now() + kDrainTime;
        connection.input.clear();
    }
    client->fd = connection.fd;
    client->input = std::move(connection.input);
    client->deadline = connection.deadline;
    connections_.add(std::move(client));
}

}  // namespace vdconsole
