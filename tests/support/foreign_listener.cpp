/*
 * Runs a forked child as a socket listener under another user. One pipe carries its readiness to
 * the constructor, and the done_ pipe keeps it alive until finish() writes a byte and reaps it.
 */
#include "tests/support/foreign_listener.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/binder/unix_socket.h"
#include "tests/support/other_user.h"

namespace vdtest {

ForeignListener::ForeignListener(const std::string& hostPath) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0)
        return;
    child_ = ::fork();
    if (child_ == 0) {
        int fd = host::binder::bindUnix(hostPath);
        bool ok = fd >= 0 && becomeUser(otherUser()) && ::listen(fd, 4) == 0;
        char c = ok ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || !ok)
            ::_exit(1);
        ::read(done_[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // The read blocks until the child reports. After 'n', child_ stays positive, so the destructor
    // still reaps the child.
    listening_ = child_ > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
}

bool ForeignListener::finish() {
    if (child_ <= 0)
        return false;
    if (::write(done_[1], "x", 1) != 1)
        ::kill(child_, 9);
    int status = 0;
    ::waitpid(child_, &status, 0);
    // Makes a second finish() return false and keeps the destructor from waiting again.
    child_ = -1;
    ::close(done_[0]);
    ::close(done_[1]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ForeignListener::~ForeignListener() {
    if (child_ > 0)
        finish();
}

}  // namespace vdtest
