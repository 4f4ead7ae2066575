// Serves the operations on the local control socket: each connection carries
// one request line; the answer is zero or more progress or stream lines and
// one result line. Only clients of this user (or root) are served.
//
// One thread reads the request lines of every waiting client, so a client
// that sends nothing, or sends slowly, costs a descriptor and a bounded
// buffer, never a thread. Each whole request is then carried out on a thread
// of its own (vdcontrol::BoundedConnections holds the clients; this server
// judges a line and answers it). Every count, size and wait is bounded
// (ControlLimits); a client beyond a bound gets one error line and is closed.
#pragma once

#include <stddef.h>

#include <chrono>
#include <memory>

#include "control/common/bounded_connections.h"
#include "control/common/json_lines.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace vdservice {

struct ControlLimits {
    // Requests carried out at once; one more is refused.
    size_t running = 64;
    // Clients whose request line is not whole yet; one more closes the one
    // that has waited longest.
    size_t waiting = 256;
    // A request line longer than `smallLine` must be a "config-set", at most
    // `largeLine` long (its document, at most vdcontrol::kMaxDocumentBytes,
    // may come as a JSON text with its quotes escaped); only `largeLines`
    // such lines are read at once.
    size_t smallLine = 16 * 1024;
    size_t largeLine = 17u << 20;
    size_t largeLines = 2;
    // A request line must be whole this long after the client connected.
    std::chrono::milliseconds requestTime{10000};
    // A client that reads none of its answer for this long is given up.
    std::chrono::milliseconds sendTime{10000};
};

class ControlServer : private vdcontrol::BoundedConnections::Reader {
  public:
    ControlServer(DaemonLink& link, Store& store, ControlLimits limits = ControlLimits());
    ~ControlServer() override;

    // Serves on a listening socket (taken over).
    bool start(int listenFd);
    // Stops accepting, ends every connection and waits for their threads.
    void stop();

    // Requests being carried out now.
    size_t running();

  private:
    using Waiting = vdcontrol::BoundedConnections::Waiting;
    struct Client;

    std::unique_ptr<Waiting> accepted(int fd) override;
    // Reads what the client sent; false once it is done with (answered,
    // handed over or closed).
    bool readFrom(Waiting& waiting, vdcontrol::BoundedConnections::Clock::time_point now) override;
    void expired(Waiting& waiting) override;
    void evicted(Waiting& waiting, vdcontrol::BoundedConnections::Crowd why) override;
    // Gives up the client's line and its large-line place.
    void release(Client& client);
    // Hands a whole request to a thread of its own, or refuses it.
    void dispatch(int fd, vdcontrol::Json request);
    void serve(int fd, const vdcontrol::Json& request);

    DaemonLink& link_;
    Store& store_;
    const ControlLimits limits_;
    // Large lines being read (the read thread's own).
    size_t large_ = 0;
    vdcontrol::BoundedConnections connections_;
};

}  // namespace vdservice
