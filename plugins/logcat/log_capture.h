// The capture of the device log: the device's logcat tool runs in a child
// process, and a thread of the capture writes what it prints into rotating
// files.
//
// The thread forks the child, reads its output and reaps it, so the child
// lives no longer than the thread (it is killed when the thread, or the
// whole daemon, ends). Every operation may be called from any thread.
#pragma once

#include <sys/types.h>

#include <thread>

#include "base/thread_annotations.h"
#include "plugins/logcat/logcat_settings.h"

namespace vdlogcat {

// The current file of the capture, below the "Log Path" folder.
extern const char kLogFileName[];

class LogCapture {
  public:
    LogCapture() = default;
    // Ends a capture that still runs.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Starts capturing with `settings`; a capture that runs is ended first.
    void start(const Settings& settings) EXCLUDES(lifecycle_, state_);
    // Tells the child to end without waiting for it.
    void requestEnd() EXCLUDES(state_);
    // Ends the capture and waits until the child is reaped and every line
    // it printed is written.
    void stop() EXCLUDES(lifecycle_, state_);
    // True once the log stream of the current capture ended without being
    // asked to: the tool died or could not be run.
    bool streamEnded() const EXCLUDES(state_);

  private:
    void stopLocked() REQUIRES(lifecycle_) EXCLUDES(state_);
    // The capture thread.
    void run(Settings settings) EXCLUDES(state_);
    // Forks the tool writing to `output`; -1 when it was not started.
    pid_t spawn(const Settings& settings, int output) EXCLUDES(state_);
    void markEnded() EXCLUDES(state_);

    // Held by start and stop for their whole run, so that they follow one
    // another.
    vd::Mutex lifecycle_;
    std::thread thread_ GUARDED_BY(lifecycle_);

    mutable vd::Mutex state_;
    // The running child, or -1; it stays unreaped while set, so a signal
    // never reaches another process that took its id.
    pid_t child_ GUARDED_BY(state_) = -1;
    bool ending_ GUARDED_BY(state_) = false;
    bool ended_ GUARDED_BY(state_) = false;
};

}  // namespace vdlogcat
