// The capture of the device log: the device's logcat tool runs as a child of
// the capture's thread, which stores what it prints into rotating files.
//
// A capture goes on after the last line it stored: the tool is asked for
// the log from that line's time on, and what it prints again is dropped, so
// a restart neither repeats nor loses a line. Every operation may be called
// from any thread.
#pragma once

#include <string>
#include <vector>

#include "logcat_settings.h"
#include "support/thread_annotations.h"
#include "support/worker.h"

namespace vdlogcat {

// The current file of the capture, below the "Log Path" folder.
extern const char kLogFileName[];

class LogCapture {
  public:
    LogCapture() = default;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Starts capturing with `settings`; a capture that runs is ended first.
    void start(const Settings& settings) EXCLUDES(lifecycle_, state_);
    // Tells the capture to end without waiting for it.
    void requestEnd();
    // Ends the capture and waits until the tool is reaped and every line it
    // printed is stored.
    void stop() EXCLUDES(lifecycle_);
    // True once the log stream of the current capture ended without being
    // asked to: the tool died or could not be run.
    bool streamEnded() const EXCLUDES(state_);

  private:
    void run(const Settings& settings, const vdplugin::StopSignal& stop) EXCLUDES(state_);

    // Held by start and stop, so that they follow one another.
    vdplugin::Mutex lifecycle_;
    // Declared after the state its runs use, so it is ended first.
    mutable vdplugin::Mutex state_;
    // The last lines stored, where the next run goes on.
    std::vector<std::string> stored_ GUARDED_BY(state_);
    bool ended_ GUARDED_BY(state_) = false;
    vdplugin::Worker worker_;
};

}  // namespace vdlogcat
