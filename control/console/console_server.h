// The device console: a web page and its JSON API, served over HTTP on
// 127.0.0.1 only, on the same link, database and operations as the control
// socket. Every request must be addressed to 127.0.0.1 or localhost on this
// port and needs the token (see console_access.h); every answer carries a
// strict Content-Security-Policy, and the page loads nothing from anywhere
// but this server. cpp-httplib parses and answers; the connections are held
// by ConsoleConnections, so no client holds a thread between requests.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "control/console/console_connections.h"
#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace vdconsole {

class ConsoleHttp;

// Live-update streams served at once; one more is answered 503.
constexpr int kMaxEventStreams = 8;

class ConsoleServer {
  public:
    ConsoleServer(vdservice::DaemonLink& link, vdservice::Store& store, std::string token,
                  const ConnectionLimits& limits = ConnectionLimits());
    ~ConsoleServer();
    ConsoleServer(const ConsoleServer&) = delete;
    ConsoleServer& operator=(const ConsoleServer&) = delete;

    // Listens on 127.0.0.1:`port` (0: any free port) and serves on a thread
    // of its own. False with `error`.
    bool start(int port, std::string& error);
    // Ends every stream and waits for the serving threads.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/?token=TOKEN"
    std::string url() const;

  private:
    void routes();

    vdservice::DaemonLink& link_;
    vdservice::Store& store_;
    std::string token_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> streams_{0};
    std::unique_ptr<ConsoleHttp> http_;
    std::unique_ptr<ConsoleConnections> connections_;
    std::thread thread_;
};

}  // namespace vdconsole
