// Corrections after every change, and the reset to defaults.
// Which of these may run with configMutex held: config/config_lock.h.
#pragma once

#include "host/thread_annotations.h"
#include "modules/module_table.h"

void updateConfigDefault(bool changed);
void resetToDefault();
