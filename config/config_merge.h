// Merging a configuration file into the module table, by name.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// -1 (the file cannot be used), 0 (nothing changed) or 1 (the file must be
// rewritten). A value that is no number where one is needed ends the merge
// with an exception.
int makeUpdateConfig(char* text) EXCLUDES(moduleLifecycleMutex, configFileMutex, configMutex);
