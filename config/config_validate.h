// Checking a document received from the controlling service.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// 0 when `text` has the shape of the current module table, position by
// position; -1 (after printing the first mismatch) otherwise.
int validateConfig(char* text) EXCLUDES(configMutex);
