// The device console: a web page and its JSON API, served over HTTP on
// 127.0.0.1 only, on the same link, database and operations as the control
// socket. Every request needs the token (see console_access.h); every answer
// carries a strict Content-Security-Policy, and the page loads nothing from
// anywhere but this server.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "control/service/daemon_link.h"
#include "control/service/store.h"

namespace httplib {
class Server;
}

namespace vdconsole {

class ConsoleServer {
  public:
    ConsoleServer(vdservice::DaemonLink& link, vdservice::Store& store, std::string token);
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
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
};

}  // namespace vdconsole
