/*
 * Sets the flag at once but queues the calls to the service on AfterUnlock instead of making them
 * directly.
 */
#include "config/snoop_change.h"

#include "config/config_loader.h"
#include "config/config_send.h"
#include "logging/vlog.h"
#include "service/service_access.h"

namespace vd {

void reportSnoopChange(AfterUnlock& after, const char* line, const char* moduleName) {
    snoopConfigChanged.store(true);
    VLOGD("%s", line);
    VLOGD("module is %s", moduleName);
    after.add([] { reportSnoopChanged(true); });
}

void stopSnoopAfterUnlock(AfterUnlock& after) {
    after.add([] {
        // The service is looked up when the queued action runs; without one nothing is stopped.
        android::sp<Ivd_service> service = serviceOrLog();
        if (service != nullptr)
            service->stopBTSnoop();
    });
}

}  // namespace vd
