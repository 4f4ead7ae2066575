// Following edits of "/sdcard/Tarvik/config.json".
#pragma once

#include <string>

#include "config/config_store.h"

void watchConfigFileChange(ConfigStore& store);
int addFileObserver(ConfigStore& store, std::string& internalPath, std::string& externalPath,
                    int& fd, int watchDescriptors[2]);
