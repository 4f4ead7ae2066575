// Serves the operations on the local control socket: each connection carries
// one request line; the answer is zero or more progress or stream lines and
// one result line. Only clients of this user (or root) are served.
//
// One thread reads the request lines of every waiting client, so a client
// that sends nothing, or sends slowly, costs a descriptor and a bounded
// buffer, never a thread. Each whole request is then carried out on a thread
// of its own. Every count, size and wait is bounded (ControlLimits); a client
// beyond a bound gets one error line and is closed.
#pragma once

#include <stddef.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"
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

class ControlServer {
  public:
    ControlServer(DaemonLink& link, Store& store, ControlLimits limits = ControlLimits());
    ~ControlServer();

    // Serves on a listening socket (taken over).
    bool start(int listenFd);
    // Stops accepting, ends every connection and waits for their threads.
    void stop() EXCLUDES(mutex_);

    // Requests being carried out now.
    size_t running() EXCLUDES(mutex_);

  private:
    struct Waiting;

    void readLoop() EXCLUDES(mutex_);
    // Takes the new clients; false when no descriptor was left for one.
    bool accept(std::vector<Waiting>& waiting, size_t& large);
    // Reads what `client` sent; false once it is done with (answered,
    // handed over or closed).
    bool readFrom(Waiting& client, size_t& large) EXCLUDES(mutex_);
    // Hands a whole request to a thread of its own; false when it was
    // refused instead.
    bool dispatch(int fd, vdcontrol::Json request) EXCLUDES(mutex_);
    void serve(int fd, const vdcontrol::Json& request) EXCLUDES(mutex_);

    DaemonLink& link_;
    Store& store_;
    const ControlLimits limits_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread readThread_;
    vd::Mutex mutex_;
    std::condition_variable_any ended_;
    size_t running_ GUARDED_BY(mutex_) = 0;
    std::vector<int> fds_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace vdservice
