// The one-shot refresh of the internal configuration file.
#pragma once

#include <string>

#include "config/config_store.h"

// Makes the mode folder, then recreates a missing file from the module table
// or reloads the file (in secure mode only with the deployment permission).
void watchConfig(ConfigStore& store);
// Re-reads `path`, or only rewrites it when `permissionCheck` is set and the
// deployment is not permitted.
void refreshConfigFile(ConfigStore& store, bool permissionCheck, std::string path);
