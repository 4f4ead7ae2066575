/*
 * Keeps the daemon's run state in one atomic and sends it to the service: updateState stores the
 * new value first and then reports it, while sendCurrentState only reports.
 */
#include "daemon/run_state.h"

#include <string.h>

#include "daemon/vlog.h"
#include "service/Ivd_service.h"

std::atomic<int> runState{kStopped};

namespace {
void reportState(int state) {
    android::sp<Ivd_service> service = Ivd_service::getInterface();
    if (!service) {
        VLOGE("Failed to obtain a handle on vd_service");
        return;
    }
    service->sendState(state);
}
}  // namespace

void updateState(const char* name) {
    VLOGD("updateState :BEGIN");
    // Stays in place for a name other than the two below, for example "Running" or an empty one.
    int state = kTransition;
    if (strcmp(name, "stopped") == 0)
        state = kStopped;
    else if (strcmp(name, "running") == 0)
        state = kRunning;
    runState = state;
    reportState(state);
    VLOGD("updateState :END");
}

void sendCurrentState() {
    reportState(runState.load());
}
