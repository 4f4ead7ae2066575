// Following edits of "/sdcard/Tarvik/config.json".
#pragma once

#include <string>

void watchConfig();
void watchConfigFileChange();
int addFileObserver(std::string& internalPath, std::string& externalPath, int& fd,
                    int watchDescriptors[2]);
void refreshConfigFile(bool permissionCheck, std::string path);
