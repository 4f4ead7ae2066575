// Sending the configuration and the snoop flag to the controlling service.
#include <stdlib.h>

#include "config/config_exchange.h"
#include "config/config_loader.h"
#include "config/config_lock.h"
#include "config/service_handle.h"
#include "daemon/vlog.h"

namespace {
// Keeps whole documents in the order they were built; taken after
// configMutex and never the other way round.
vd::Mutex sendLock;
}  // namespace

void sendConfig() {
    VLOGD("sendConfig():BEGIN");
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service != nullptr) {
        char* text = nullptr;
        {
            vd::ConfigLock config(configMutex);
            sendLock.lock();
            text = getConfig();
        }
        // The transfer needs only the send lock: the table may change again
        // while this document travels, and the next send follows it.
        if (text != nullptr) {
            service->sendConfig(text);
            free(text);
        }
        sendLock.unlock();
        decrefJson();
    }
    VLOGD("sendConfig():END");
}

void isBTSnooplogConfigChanged() {
    VLOGD("isBTSnooplogConfigChanged() :BEGIN");
    android::sp<Ivd_service> service = vd::serviceOrLog();
    if (service != nullptr)
        service->isBTSnooplogConfigChanged(snoopConfigChanged.load());
    VLOGD("isBTSnooplogConfigChanged():END");
}
