#include "config/config_send.h"

#include <stdlib.h>

#include "config/config_document.h"
#include "config/config_loader.h"
#include "config/log_folder_check.h"
#include "logging/vlog.h"
#include "service/service_access.h"

namespace {
// Held from the build of a document to the end of its transfer, so whole
// documents reach the service in the order they were built. The storage
// context is resolved before it is taken.
vd::Mutex sendLock ACQUIRED_BEFORE(configMutex);
}  // namespace

void sendConfig() {
    VLOGD("sendConfig():BEGIN");
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service != nullptr) {
        vd::LogFolderContext context = vd::readLogFolderContext();
        vd::LockGuard<vd::Mutex> send(sendLock);
        char* text;
        {
            vd::LockGuard<vd::Mutex> config(configMutex);
            text = getConfigLocked(context);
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

void isBTSnooplogConfigChanged() {
    reportSnoopChanged(snoopConfigChanged.load());
}

void reportSnoopChanged(bool changed) {
    VLOGD("isBTSnooplogConfigChanged() :BEGIN");
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service != nullptr)
        service->isBTSnooplogConfigChanged(changed);
    VLOGD("isBTSnooplogConfigChanged():END");
}
