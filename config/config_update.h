// Applying a received document to the module table, position by position.
#pragma once

#include <jansson.h>

#include "base/thread_annotations.h"
#include "config/config_store.h"

// Takes every value of `text` that sits at its entry's place and marks the
// changed modules for restart. The service calls a snoop change asks for run
// after the table has been updated, without the lock. True when "Enable
// internal sdcard only" changed.
bool updateConfig(ConfigStore& store, char* text) EXCLUDES(store.modules.configMutex);
// The same for a document the caller parsed and keeps.
bool updateConfigDocument(ConfigStore& store, json_t* document) EXCLUDES(store.modules.configMutex);
