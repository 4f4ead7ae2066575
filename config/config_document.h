// Building the configuration document from the module table.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"
#include "config/log_folder_check.h"

// The document of the current module table, one line; free() it. Null when
// serialisation fails. Log folders that do not fit the storage root or the
// mode are corrected in the table on the way.
char* getConfig(ConfigStore& store) EXCLUDES(store.modules.configMutex);
// The same, with the storage context resolved by the caller before it took
// the lock.
char* getConfigLocked(ConfigStore& store, const vd::LogFolderContext& context)
        REQUIRES(store.modules.configMutex);
// getConfig keeps no tree after it returns; kept for the callers that release
// the document's tree after a send.
void decrefJson();
