// The console's client connections, bounded in count, size and time.
//
// One thread holds every connection that is between two requests: it reads
// without blocking until a request's head (its line and headers) is whole,
// so a client that sends nothing, or sends slowly, costs a descriptor and a
// bounded buffer, never a thread. A whole head is then answered on a thread
// of its own, and the connection comes back for its next request
// (vdcontrol::BoundedConnections holds them; this judges a head, keeps a
// connection alive or drains it). Each bound, when reached, costs the client
// beyond it one short answer at most.
#pragma once

#include <stddef.h>

#include <chrono>
#include <functional>
#include <string>

#include "control/common/bounded_connections.h"

namespace vdconsole {

using Clock = vdcontrol::BoundedConnections::Clock;

// One client connection (its descriptor is non-blocking).
struct Connection {
    int fd = -1;
    std::string input;  // read and not yet taken by a request
    // The request being read must be whole (head and body) by then.
    Clock::time_point deadline;
};

struct ConnectionLimits {
    // Connections between requests; one more closes the one that has
    // waited longest.
    size_t waiting = 128;
    // Requests answered at once; one more is answered 503.
    size_t running = 32;
    // The request line and headers.
    size_t head = 16 * 1024;
    // A request must be whole this long after its first byte (a new
    // connection must send it within this time too).
    std::chrono::milliseconds requestTime{10000};
    // A connection kept for another request waits this long for it.
    std::chrono::milliseconds idleTime{5000};
    // A write to a client that reads nothing gives up after this long.
    std::chrono::milliseconds sendTime{10000};
};

class ConsoleConnections : private vdcontrol::BoundedConnections::Reader {
  public:
    // Answers the request whose head is in `connection.input`; true when
    // the connection may carry another request.
    using Answer = std::function<bool(Connection&)>;

    ConsoleConnections(const ConnectionLimits& limits, Answer answer);
    ~ConsoleConnections() override;
    ConsoleConnections(const ConsoleConnections&) = delete;
    ConsoleConnections& operator=(const ConsoleConnections&) = delete;

    bool start();
    // Takes a new client (its descriptor is taken over).
    void add(int fd);
    // Closes every connection and waits for the requests being answered
    // (their writes fail from now on).
    void stop();

    const ConnectionLimits& limits() const { return limits_; }
    // Requests being answered now.
    size_t running();

  private:
    using Waiting = vdcontrol::BoundedConnections::Waiting;
    // A connection between two requests.
    struct Client;

    // Takes what came on the client; false once it is done with here.
    bool readFrom(Waiting& waiting, Clock::time_point now) override;
    void expired(Waiting& waiting) override;
    void evicted(Waiting& waiting, vdcontrol::BoundedConnections::Crowd why) override;
    // A connection back with its next head already read is answered at once.
    bool taken(Waiting& waiting) override;
    // A whole head: answered on a thread of its own, or refused.
    void dispatch(Connection connection);
    // Hands an answered connection back to the read loop, or drains it.
    void answered(Connection connection, bool keep);

    const ConnectionLimits limits_;
    const Answer answer_;
    vdcontrol::BoundedConnections connections_;
};

// Writes a whole short answer without waiting (a refusal), best effort.
void writeAnswerNow(int fd, int status, const std::string& reason, const std::string& body);

}  // namespace vdconsole
