// Sending the configuration and the snoop flag to the controlling service.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Builds the document and sends it. Documents reach the service in the order
// they were built; the transfer itself runs without configMutex.
void sendConfig() EXCLUDES(configMutex);
// Reports snoopConfigChanged to the service.
void isBTSnooplogConfigChanged() EXCLUDES(configMutex);
// Reports `changed` as the snoop flag: the value the flag had when the
// change was decided under the lock.
void reportSnoopChanged(bool changed) EXCLUDES(configMutex);
