// Changes of the Bluetooth snoop settings found while a document is taken
// into the module table under configMutex.
#pragma once

#include "config/after_unlock.h"
#include "config/config_store.h"

namespace vd {

// Sets the store's snoop flag, logs `line` and the module, and queues the
// report of the flag to the service.
void reportSnoopChange(ConfigStore& store, AfterUnlock& after, const char* line,
                       const char* moduleName);
// Queues the service's stopBTSnoop.
void stopSnoopAfterUnlock(ServiceAccess& access, AfterUnlock& after);

}  // namespace vd
