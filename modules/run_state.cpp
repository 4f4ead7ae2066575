#include "modules/run_state.h"

#include <string.h>

#include "base/thread_annotations.h"
#include "logging/vlog.h"
#include "service/service_access.h"

std::atomic<int> runState{kStopped};

namespace {
// Held across a change and its report (and across a re-send), so reports
// reach the service in the order of the changes and the last one sent is
// the current state.
vd::Mutex reportMutex;

void reportState(int state) REQUIRES(reportMutex) {
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service == nullptr)
        return;
    service->sendState(state);
}
}  // namespace

void updateState(const char* name) {
    VLOGD("updateState :BEGIN");
    int state = kTransition;
    if (strcmp(name, "stopped") == 0)
        state = kStopped;
    else if (strcmp(name, "running") == 0)
        state = kRunning;
    vd::LockGuard<vd::Mutex> lock(reportMutex);
    runState = state;
    reportState(state);
    VLOGD("updateState :END");
}

void sendCurrentState() {
    vd::LockGuard<vd::Mutex> lock(reportMutex);
    reportState(runState.load());
}
