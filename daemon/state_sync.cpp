// Keeping the controlling service's view of the run state in line.
#include "daemon/state_sync.h"

#include "logging/vlog.h"

void announceState(RunState& state) {
    VLOGD("updateState :BEGIN");
    state.sendCurrentState();
    VLOGD("updateState :END");
}

void syncServiceState(ModuleTable& modules) {
    android::sp<Ivd_service> service = modules.service.serviceOrLog();
    if (service == nullptr) {
        // The service's view is unknown and a report could not reach it
        // either: nothing to compare.
        return;
    }
    int serviceState = service->getState();
    service.clear();
    int state = modules.runState.load();
    VLOGD("Current vestrad state is %d and service state is %d", state, serviceState);
    if (state != serviceState) {
        VLOGE("state mismatch ");
        announceState(modules.runState);
    }
}
