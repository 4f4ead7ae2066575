/*
 * Turns host paths into Unix-domain stream sockets and moves whole buffers across them. Connecting
 * and binding both begin with makeAddress, which may hand back a folder descriptor along with the
 * address; that descriptor stays open until the kernel has resolved the path, then is closed on
 * success and failure alike. Listening builds on binding. A returned socket belongs to the caller,
 * and cleanup after a failure preserves errno so that the original cause is reported.
 */
#include "host/binder/unix_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace host {
namespace binder {
namespace {

// Fills `addr` for `hostPath`; when the path is too long, opens its folder
// into `dirFd` and names the socket through /proc/self/fd.
bool makeAddress(const std::string& hostPath, sockaddr_un& addr, int& dirFd) {
    memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    dirFd = -1;
    // The strict comparison leaves room for the terminating NUL: with Linux's 108-byte sun_path, a
    // path of 107 characters is copied directly and one of 108 goes through its folder.
    if (hostPath.size() < sizeof(addr.sun_path)) {
        memcpy(addr.sun_path, hostPath.c_str(), hostPath.size() + 1);
        return true;
    }
    size_t slash = hostPath.rfind('/');
    std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
    std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    dirFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    std::string viaFd = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (viaFd.size() >= sizeof(addr.sun_path)) {
        ::close(dirFd);
        dirFd = -1;
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(addr.sun_path, viaFd.c_str(), viaFd.size() + 1);
    return true;
}

int newSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

void closeKeepingErrno(int fd) {
    int saved = errno;
    ::close(fd);
    errno = saved;
}

}  // namespace

int connectUnix(const std::string& hostPath) {
    sockaddr_un addr;
    int dirFd;
    if (!makeAddress(hostPath, addr, dirFd))
        return -1;
    int fd = newSocket();
    int rc = -1;
    if (fd >= 0) {
        do {
            rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        } while (rc < 0 && errno == EINTR);
    }
    if (dirFd >= 0)
        closeKeepingErrno(dirFd);
    if (rc < 0 && fd >= 0) {
        closeKeepingErrno(fd);
        fd = -1;
    }
    return fd;
}

int bindUnix(const std::string& hostPath) {
    sockaddr_un addr;
    int dirFd;
    if (!makeAddress(hostPath, addr, dirFd))
        return -1;
    int fd = newSocket();
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0) {
        closeKeepingErrno(fd);
        fd = -1;
    }
    if (dirFd >= 0)
        closeKeepingErrno(dirFd);
    return fd;
}

int listenUnix(const std::string& hostPath, int backlog) {
    int fd = bindUnix(hostPath);
    if (fd >= 0 && ::listen(fd, backlog) < 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

bool peerUid(int fd, uid_t* uid) {
    struct ucred cred;
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return false;
    *uid = cred.uid;
    return true;
}

bool readFully(int fd, void* buffer, size_t size) {
    char* p = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer ended the stream. That does not set errno, so errno explains a false
        // result only when recv itself failed.
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool sendFully(int fd, const void* head, size_t headSize, const void* body, size_t bodySize) {
    iovec iov[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(body), bodySize}};
    int first = 0;
    while (first < 2) {
        // Steps past a piece that is empty or fully sent, so two empty pieces succeed without any
        // call to the socket.
        if (iov[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr msg;
        memset(&msg, 0, sizeof(msg));
        msg.msg_iov = iov + first;
        msg.msg_iovlen = static_cast<size_t>(2 - first);
        ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        size_t sent = static_cast<size_t>(n);
        // The socket may take only part of the data, so sent bytes are dropped from the front.
        // With an 8-byte head, a 100-byte body and 20 bytes sent, the head falls to 0 and the body
        // advances by 12, leaving 88 for the next call.
        for (int i = first; i < 2 && sent > 0; ++i) {
            size_t take = sent < iov[i].iov_len ? sent : iov[i].iov_len;
            iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + take;
            iov[i].iov_len -= take;
            sent -= take;
        }
    }
    return true;
}

}  // namespace binder
}  // namespace host
