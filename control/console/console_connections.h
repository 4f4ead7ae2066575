// The console's client connections, bounded in count, size and time.
//
// One thread holds every connection that is between two requests: it reads
// without blocking until a request's head (its line and headers) is whole,
// so a client that sends nothing, or sends slowly, costs a descriptor and a
// bounded buffer, never a thread. A whole head is then answered on a thread
// of its own, and the connection comes back for its next request. Each
// bound, when reached, costs the client beyond it one short answer at most.
#pragma once

#include <stddef.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_annotations.h"

namespace vdconsole {

using Clock = std::chrono::steady_clock;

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

class ConsoleConnections {
  public:
    // Answers the request whose head is in `connection.input`; true when
    // the connection may carry another request.
    using Answer = std::function<bool(Connection&)>;

    ConsoleConnections(const ConnectionLimits& limits, Answer answer);
    ~ConsoleConnections();
    ConsoleConnections(const ConsoleConnections&) = delete;
    ConsoleConnections& operator=(const ConsoleConnections&) = delete;

    bool start() EXCLUDES(mutex_);
    // Takes a new client (its descriptor is taken over).
    void add(int fd) EXCLUDES(mutex_);
    // Closes every connection and waits for the requests being answered
    // (their writes fail from now on).
    void stop() EXCLUDES(mutex_);

    const ConnectionLimits& limits() const { return limits_; }
    // Requests being answered now.
    size_t running() EXCLUDES(mutex_);

  private:
    struct Waiting {
        Connection connection;
        bool started = false;   // a byte of the next request came
        bool draining = false;  // answered and closing: what comes is dropped
        size_t dropped = 0;
        Clock::time_point until;
    };

    void readLoop() EXCLUDES(mutex_);
    void wake();
    // Takes what came on `w`; false once it is done with here.
    bool readFrom(Waiting& w, Clock::time_point now) EXCLUDES(mutex_);
    // A whole head: answered on a thread of its own, or refused.
    void dispatch(Connection connection) EXCLUDES(mutex_);
    void answerOn(Connection connection) EXCLUDES(mutex_);
    // Hands a connection (back) to the read loop.
    void park(Waiting w) EXCLUDES(mutex_);

    const ConnectionLimits limits_;
    const Answer answer_;
    int wakeFd_ = -1;
    std::thread readThread_;
    vd::Mutex mutex_;
    std::condition_variable_any ended_;
    std::deque<Waiting> incoming_ GUARDED_BY(mutex_);
    std::vector<int> answering_ GUARDED_BY(mutex_);
    size_t running_ GUARDED_BY(mutex_) = 0;
    bool stopping_ GUARDED_BY(mutex_) = false;
};

// Writes a whole short answer without waiting (a refusal), best effort.
void writeAnswerNow(int fd, int status, const std::string& reason, const std::string& body);

}  // namespace vdconsole
