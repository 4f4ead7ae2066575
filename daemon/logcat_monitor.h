// The logcat monitor thread.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Restarts the logcat module when its log stream ended, in 60-second rounds.
void monitorEOF(ModuleTable& modules) EXCLUDES(modules.lifecycle, modules.configMutex);
