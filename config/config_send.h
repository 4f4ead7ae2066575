// Sending the configuration and the snoop flag to the controlling service.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

// Builds the document and sends it. Documents reach the service in the order
// they were built; the transfer itself runs without configMutex.
void sendConfig(ConfigStore& store) EXCLUDES(store.sendMutex, store.modules.configMutex);
// Reports the store's snoop flag to the service.
void isBTSnooplogConfigChanged(ConfigStore& store);
// Reports `changed` as the snoop flag: the value the flag had when the
// change was decided under the lock.
void reportSnoopChanged(vd::ServiceAccess& access, bool changed);
