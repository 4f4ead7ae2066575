// The local socket between vd_service and its clients: the device path
// "/data/vd_service/control.sock", mode 0600 in a 0700 folder. Each side
// accepts the other only when its user id is 0 or its own.
#pragma once

#include <string>

namespace vdcontrol {

constexpr const char kServiceFolder[] = "/data/vd_service";
constexpr const char kControlSocket[] = "/data/vd_service/control.sock";

// A listening socket, or -1 with `error` set. A socket file nobody listens on
// any more is replaced.
int listenControl(std::string& error);

// A connected socket, or -1: `refused` is true when a listener answered but
// is not of an accepted user, false when nothing listens.
int connectControl(bool& refused);

// True when the peer of `fd` is root or this process's user.
bool peerAccepted(int fd);

}  // namespace vdcontrol
