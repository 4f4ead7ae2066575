#include "config/snoop_change.h"

#include "config/config_send.h"
#include "logging/vlog.h"

namespace vd {

void reportSnoopChange(ConfigStore& store, AfterUnlock& after, const char* line,
                       const char* moduleName) {
    store.snoopChanged.store(true);
    VLOGD("%s", line);
    VLOGD("module is %s", moduleName);
    ServiceAccess& access = store.service;
    after.add([&access] { reportSnoopChanged(access, true); });
}

void stopSnoopAfterUnlock(ServiceAccess& access, AfterUnlock& after) {
    after.add([&access] {
        android::sp<Ivd_service> service = access.serviceOrLog();
        if (service != nullptr)
            service->stopBTSnoop();
    });
}

}  // namespace vd
