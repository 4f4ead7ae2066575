// Writing the configuration document to its files.
#pragma once

#include <string>

int checkAndCreateConfigFile(const char* path);
std::string getDefaultConfigFilePath();
void saveFile(const char* path, char* text);
bool updateConfigFile(const char* path);
void resetAndUpdateConfig();
