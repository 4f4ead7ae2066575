// Following edits of "/sdcard/Tarvik/config.json".
#pragma once

#include <string>

void watchConfigFileChange();
// Returns 0 even if the watch fails; watchDescriptors[0] is then -1.
int addFileObserver(std::string& internalPath, std::string& externalPath, int& fd,
                    int watchDescriptors[2]);
