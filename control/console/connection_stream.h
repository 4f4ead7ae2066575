// One request of a console connection as cpp-httplib reads and answers it:
// the bytes already read come first, every read ends at the request's
// deadline, every write at the send time, and the answer's head is watched
// for "Connection: close" (a refusal that left the body unread).
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

#include "control/console/console_connections.h"

namespace vdconsole {

class ConnectionStream : public httplib::Stream {
  public:
    ConnectionStream(Connection& connection, std::chrono::milliseconds sendTime);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return connection_.fd; }

    // True when an answer said "Connection: close", or a read or write failed.
    bool mustClose() const { return mustClose_; }

  private:
    // Waits until the descriptor is ready for `events`, at most until
    // `until`; false at that time or on an error.
    bool waitFor(short events, Clock::time_point until) const;
    void watchAnswer(const char* ptr, size_t size);

    Connection& connection_;
    const std::chrono::milliseconds sendTime_;
    std::string answerHead_;
    bool watching_ = true;
    bool mustClose_ = false;
};

}  // namespace vdconsole
