#include "config/config_send.h"

#include <stdlib.h>

#include "config/config_document.h"
#include "config/log_folder_check.h"
#include "logging/vlog.h"

void sendConfig(ConfigStore& store) {
    VLOGD("sendConfig():BEGIN");
    android::sp<Ivd_service> service = store.service.serviceOrLog();
    if (service != nullptr) {
        vd::LogFolderContext context = vd::readLogFolderContext(store.service);
        vd::LockGuard<vd::Mutex> send(store.sendMutex);
        char* text;
        {
            vd::LockGuard<vd::Mutex> config(store.modules.configMutex);
            text = getConfigLocked(store, context);
        }
        // The table may change again while this document travels; the next
        // send follows it.
        if (text != nullptr) {
            service->sendConfig(text);
            free(text);
        }
    }
    decrefJson();
    VLOGD("sendConfig():END");
}

void isBTSnooplogConfigChanged(ConfigStore& store) {
    reportSnoopChanged(store.service, store.snoopChanged.load());
}

void reportSnoopChanged(vd::ServiceAccess& access, bool changed) {
    VLOGD("isBTSnooplogConfigChanged() :BEGIN");
    android::sp<Ivd_service> service = access.serviceOrLog();
    if (service != nullptr)
        service->isBTSnooplogConfigChanged(changed);
    VLOGD("isBTSnooplogConfigChanged():END");
}
