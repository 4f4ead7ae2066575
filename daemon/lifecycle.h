// Starting and stopping logging as a whole.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

void start() EXCLUDES(moduleLifecycleMutex, configFileMutex, configMutex);
void stop() EXCLUDES(moduleLifecycleMutex, configMutex);
