// The thread a plug-in does its work on, started by start and ended by
// prestop and stop.
//
// start, requestStop and stop may be called from any thread at any time;
// start and stop follow one another, requestStop never waits. Each run has a
// stop signal of its own, so no descriptor outlives the run.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "stop_signal.h"
#include "thread_annotations.h"

namespace vdplugin {

class Worker {
  public:
    using Body = std::function<void(const StopSignal&)>;

    Worker() = default;
    // Ends a run that still goes on.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Ends the current run, if any, and runs `body` on a new thread; the body
    // returns once its signal is raised. False when no thread could be made.
    bool start(Body body) EXCLUDES(lifecycle_, state_);
    // Raises the current run's signal and returns at once (prestop).
    void requestStop() EXCLUDES(state_);
    // Raises the signal and waits for the thread to end (stop).
    void stop() EXCLUDES(lifecycle_, state_);
    // True from start until the body returned.
    bool running() const EXCLUDES(state_);

  private:
    void stopLocked() REQUIRES(lifecycle_) EXCLUDES(state_);

    // Held by start and stop for their whole run, so they follow one another.
    Mutex lifecycle_;
    std::thread thread_ GUARDED_BY(lifecycle_);

    mutable Mutex state_;
    std::shared_ptr<StopSignal> signal_ GUARDED_BY(state_);
    std::shared_ptr<bool> done_ GUARDED_BY(state_);
};

}  // namespace vdplugin
