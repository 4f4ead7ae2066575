// Starting and stopping logging as a whole.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

void start(ConfigStore& store)
        EXCLUDES(store.modules.lifecycle, store.fileMutex, store.modules.configMutex);
void stop(ModuleTable& modules) EXCLUDES(modules.lifecycle, modules.configMutex);
