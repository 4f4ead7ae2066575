// Unix-domain stream sockets for the binder transport.
//
// Paths longer than sun_path are reached through their folder: the folder is
// opened and the socket named as "/proc/self/fd/N/" + file name.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <string>

namespace host {
namespace binder {

// A connected socket for the socket file at `hostPath`, or -1 (errno set).
int connectUnix(const std::string& hostPath);
// A socket bound to `hostPath` (not yet listening), or -1 (errno set).
int bindUnix(const std::string& hostPath);
// Bound and listening, or -1 (errno set).
int listenUnix(const std::string& hostPath, int backlog);
// The user id of the peer (SO_PEERCRED); false when it cannot be read.
bool peerUid(int fd, uid_t* uid);

// Reads exactly `size` bytes; false on end of stream or error.
bool readFully(int fd, void* buffer, size_t size);
// Writes `head` then `body` (either may be empty) in as few calls as the
// socket allows, without raising SIGPIPE; false on error.
bool sendFully(int fd, const void* head, size_t headSize, const void* body, size_t bodySize);

}  // namespace binder
}  // namespace host
