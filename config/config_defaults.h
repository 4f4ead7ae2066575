// Corrections after every change.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Corrects log folders and over-long logcat filters; when something changed
// (or `changed` says so) marks the modules for restart while running,
// rewrites the files and sends the document.
void updateConfigDefault(bool changed) EXCLUDES(configFileMutex, configMutex);
