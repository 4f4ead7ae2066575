// The command "reset_to_default".
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

// Every setting back to its default, three of the daemon's own forced; the
// file is rewritten and the service gets the document and the status.
void resetToDefault(ConfigStore& store) EXCLUDES(store.fileMutex, store.modules.configMutex);
