// Checking a document received from the controlling service.
#pragma once

#include <jansson.h>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// The document of a received text, or null (with the error line of
// validateConfig) when it is no JSON: it did not arrive whole, or it is not
// UTF-8. The caller owns the result.
json_t* parseReceivedConfig(const char* text);

// 0 when `text` has the shape of the current module table, position by
// position; -1 (after printing the first mismatch) otherwise.
int validateConfig(ModuleTable& modules, char* text) EXCLUDES(modules.configMutex);
// The same for a document the caller parsed (parseReceivedConfig) and keeps.
int validateConfigDocument(ModuleTable& modules, json_t* root) EXCLUDES(modules.configMutex);
