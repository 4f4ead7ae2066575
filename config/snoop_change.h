// Changes of the Bluetooth snoop settings found while a document is taken
// into the module table under configMutex.
#pragma once

#include "config/after_unlock.h"

namespace vd {

// Sets snoopConfigChanged, logs `line` and the module, and queues the report
// of the flag to the service.
void reportSnoopChange(AfterUnlock& after, const char* line, const char* moduleName);
// Queues the service's stopBTSnoop.
void stopSnoopAfterUnlock(AfterUnlock& after);

}  // namespace vd
