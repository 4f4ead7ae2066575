// Corrections after every change.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

// Corrects log folders and over-long logcat filters; when something changed
// (or `changed` says so) marks the modules for restart while running,
// rewrites the files and sends the document. True when it rewrote them: a
// load that follows and finds nothing new still has the modules restarted
// (LoadOptions::correctedBefore).
bool updateConfigDefault(ConfigStore& store, bool changed)
        EXCLUDES(store.fileMutex, store.modules.configMutex);
