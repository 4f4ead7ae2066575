// The run state: 0 stopped, 1 running, 2 transition.
#pragma once

#include <atomic>

#include "base/thread_annotations.h"
#include "service/service_access.h"

enum RunStateValue { kStopped = 0, kRunning = 1, kTransition = 2 };

// Read and written by several threads; part of the module table.
class RunState {
  public:
    explicit RunState(vd::ServiceAccess& service) : service_(service) {}
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    int load() const { return state_.load(); }
    // Sets the state without a report (start-up, before anything ran).
    void reset(int state) { state_.store(state); }
    // The test-and-set of start, stop and restartModules: moves from `from`
    // to the transition, so two callers never both win. False when the state
    // was not `from`.
    bool claimTransition(int from);

    // Sets the run state from its name ("stopped" 0, "running" 1, anything
    // else 2) and reports the value to the controlling service.
    void updateState(const char* name) EXCLUDES(reportMutex_);
    // Reports the current run state to the service without changing it.
    void sendCurrentState() EXCLUDES(reportMutex_);

  private:
    void report(int state) REQUIRES(reportMutex_);

    vd::ServiceAccess& service_;
    std::atomic<int> state_{kStopped};
    // Held across a change and its report (and across a re-send), so reports
    // reach the service in the order of the changes and the last one sent is
    // the current state.
    vd::Mutex reportMutex_;
};
