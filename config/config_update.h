// Applying a received document to the module table, position by position.
#pragma once

#include <jansson.h>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Takes every value of `text` that sits at its entry's place and marks the
// changed modules for restart. The service calls a snoop change asks for run
// after the table has been updated, without the lock.
void updateConfig(char* text) EXCLUDES(configMutex);
// The same for a document the caller parsed and keeps.
void updateConfigDocument(json_t* document) EXCLUDES(configMutex);

// Set by updateConfig when "Enable internal sdcard only" changed; read and
// cleared by setConfig.
extern int internalSdChanged GUARDED_BY(configMutex);
