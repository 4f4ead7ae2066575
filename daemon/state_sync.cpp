// Keeping the controlling service's view of the run state in line.
#include "daemon/state_sync.h"

#include "logging/vlog.h"
#include "modules/run_state.h"
#include "service/service_access.h"

void announceState() {
    VLOGD("updateState :BEGIN");
    sendCurrentState();
    VLOGD("updateState :END");
}

void syncServiceState() {
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service == nullptr) {
        // The service's view is unknown and a report could not reach it
        // either: nothing to compare.
        return;
    }
    int serviceState = service->getState();
    service.clear();
    int state = runState.load();
    VLOGD("Current vestrad state is %d and service state is %d", state, serviceState);
    if (state != serviceState) {
        VLOGE("state mismatch ");
        announceState();
    }
}
