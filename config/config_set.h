// Applying a configuration sent by the controlling service.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

// Validates and applies `text` (the caller keeps ownership), lets the modules
// check it, corrects, writes and sends the result; a document it refuses is
// answered with the one it keeps. True when it marked modules for a restart,
// which the caller makes (restartModulesWhileRunning).
bool setConfig(ConfigStore& store, char* text)
        EXCLUDES(store.modules.lifecycle, store.fileMutex, store.modules.configMutex);
