// Serves the operations on the local control socket: each connection carries
// one request line; the answer is zero or more progress or stream lines and
// one result line. Only clients of this user (or root) are served.
#pragma once

#include <atomic>
#include <condition_variable>
#include <thread>

#include "base/thread_annotations.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace vdservice {

class ControlServer {
  public:
    ControlServer(DaemonLink& link, Store& store);
    ~ControlServer();

    // Serves on a listening socket (taken over).
    bool start(int listenFd);
    // Stops accepting, ends every connection and waits for their threads.
    void stop() EXCLUDES(mutex_);

  private:
    void acceptLoop() EXCLUDES(mutex_);
    void serve(int fd) EXCLUDES(mutex_);

    DaemonLink& link_;
    Store& store_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread acceptThread_;
    vd::Mutex mutex_;
    std::condition_variable_any ended_;
    int connections_ GUARDED_BY(mutex_) = 0;
    std::vector<int> fds_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
};

}  // namespace vdservice
