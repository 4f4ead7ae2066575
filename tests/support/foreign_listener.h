// A Unix-socket listener owned by another user, to test the peer check.
#pragma once

#include <sys/types.h>

#include <string>

namespace vdtest {

// Forks a child that binds a socket at `hostPath`, becomes "nobody" (uid and
// gid 65534) and only then listens, so the listener's credentials are
// nobody's. Needs root (as CI runs). The child ends with the object.
class ForeignListener {
  public:
    explicit ForeignListener(const std::string& hostPath);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    // True once the child listens as the other user.
    bool listening() const { return listening_; }
    // Ends the child; true when it exited cleanly.
    bool finish();

  private:
    pid_t child_ = -1;
    int done_[2] = {-1, -1};
    bool listening_ = false;
};

}  // namespace vdtest
