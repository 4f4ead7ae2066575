#include "modules/run_state.h"

#include <string.h>

#include "logging/vlog.h"

bool RunState::claimTransition(int from) {
    return state_.compare_exchange_strong(from, kTransition);
}

void RunState::report(int state) {
    android::sp<Ivd_service> service = service_.serviceOrLog();
    if (service == nullptr)
        return;
    service->sendState(state);
}

void RunState::updateState(const char* name) {
    VLOGD("updateState :BEGIN");
    int state = kTransition;
    if (strcmp(name, "stopped") == 0)
        state = kStopped;
    else if (strcmp(name, "running") == 0)
        state = kRunning;
    vd::LockGuard<vd::Mutex> lock(reportMutex_);
    state_ = state;
    report(state);
    VLOGD("updateState :END");
}

void RunState::sendCurrentState() {
    vd::LockGuard<vd::Mutex> lock(reportMutex_);
    report(state_.load());
}
