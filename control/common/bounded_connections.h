// The client connections of a server of vd_service, bounded in count and
// time: one thread reads every client whose request is not whole yet, and
// each whole request is carried out on a thread of its own.
//
// The read thread polls every waiting client without blocking, so a client
// that sends nothing, or sends slowly, costs a descriptor and a bounded
// buffer, never a thread. The server (a Reader) says when a request is whole,
// what it answers a client it gives up, and what carries a request out; this
// class keeps the bounds: at most `waiting` clients wait (one more closes the
// one that has waited longest), each is given up at its `until`, at most
// `running` requests are carried out at once (run() refuses one more), and
// stop() ends every connection and waits for the requests being carried out.
#pragma once

#include <stddef.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"

namespace vdcontrol {

class BoundedConnections {
  public:
    using Clock = std::chrono::steady_clock;

    // A client whose request is not whole yet; each server derives its own.
    struct Waiting {
        virtual ~Waiting() = default;
        int fd = -1;  // non-blocking
        // Given up at this time (Reader::expired).
        Clock::time_point until;
    };

    // Why the client that has waited longest goes.
    enum class Crowd {
        Waiting,      // one more than `waiting` came
        Descriptors,  // no descriptor was left to accept one more
    };

    // What a server supplies: called on the read thread, with no lock held.
    // A client given to a Reader is one of the server's own (added or
    // accepted by it).
    class Reader {
      public:
        virtual ~Reader() = default;
        // Takes what came on `client`; false once it is done with here
        // (closed, or handed to run()).
        virtual bool readFrom(Waiting& client, Clock::time_point now) = 0;
        // What `client` is told at its `until`, before it is closed.
        virtual void expired(Waiting& client) = 0;
        // What `client` is told when it goes for one more, before it is
        // closed.
        virtual void evicted(Waiting& client, Crowd why) = 0;
        // A client that comes to wait (added, accepted or back for its next
        // request); false when it is done with at once.
        virtual bool taken(Waiting& client);
        // A client accepted on the listening socket: the one to wait, or
        // null when it is refused (and closed).
        virtual std::unique_ptr<Waiting> accepted(int fd);
    };

    // What became of a request handed to run().
    enum class Run {
        Started,
        Stopping,  // stop() was called
        Busy,      // `running` requests are being carried out
        NoThread,  // no thread could be started for it
    };

    // `reader` outlives this, and its owner calls stop() before it goes.
    BoundedConnections(Reader& reader, size_t waiting, size_t running);
    ~BoundedConnections();
    BoundedConnections(const BoundedConnections&) = delete;
    BoundedConnections& operator=(const BoundedConnections&) = delete;

    // Starts the read thread. With a listening socket (non-blocking, taken
    // over once started) it accepts the clients itself.
    bool start(int listenFd = -1) EXCLUDES(mutex_);
    // Hands a client to the read thread (from any thread); closed instead
    // once stopping.
    void add(std::unique_ptr<Waiting> client) EXCLUDES(mutex_);
    // Carries out `answer` on a thread of its own: while it runs, stop()
    // shuts `fd` down to end it; then the request no longer counts, and
    // `then` closes `fd` or add()s it back (so a client that has seen the
    // end of its answer finds the slot free). Unless Started, `fd` is still
    // the caller's to answer and close.
    Run run(int fd, std::function<void()> answer, std::function<void()> then) EXCLUDES(mutex_);
    // Stops reading and accepting, closes every waiting client, ends the
    // requests being carried out (their reads and writes fail from now on)
    // and waits for them.
    void stop() EXCLUDES(mutex_);

    // Requests being carried out now.
    size_t running() EXCLUDES(mutex_);

  private:
    using Clients = std::deque<std::unique_ptr<Waiting>>;

    void readLoop() EXCLUDES(mutex_);
    void wake();
    // Takes a client to wait; beyond the bound, the longest waiting goes.
    void hold(std::unique_ptr<Waiting> client);
    void closeOldest(Crowd why);
    // Takes the new clients; false when no descriptor was left for one.
    bool acceptAll();
    // `fd` is no longer shut down by stop().
    void forget(int fd) REQUIRES(mutex_);

    Reader& reader_;
    const size_t maxWaiting_;
    const size_t maxRunning_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread readThread_;
    // The read thread's own.
    Clients waiting_;
    vd::Mutex mutex_;
    std::condition_variable_any ended_;
    Clients incoming_ GUARDED_BY(mutex_);
    std::vector<int> answering_ GUARDED_BY(mutex_);
    size_t running_ GUARDED_BY(mutex_) = 0;
    // Threads of run() not yet ended; stop() waits for none.
    size_t threads_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace vdcontrol
