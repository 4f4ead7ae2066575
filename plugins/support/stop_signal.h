// A request to end a run, which the run's thread can wait on together with
// its other descriptors (a pipe, an inotify instance).
#pragma once

#include <chrono>

namespace vdplugin {

class StopSignal {
  public:
    // Opens the event descriptor; valid() is false when that failed, and
    // such a signal counts as raised, so a run that cannot be stopped never
    // starts.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Raises the signal; safe from any thread, never blocks.
    void raise();
    bool raised() const;
    // Waits up to `timeout` (a pause of the SDK's length is the caller's
    // choice); true when the signal was raised.
    bool waitFor(std::chrono::nanoseconds timeout) const;
    // Readable once raised, for poll.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace vdplugin
