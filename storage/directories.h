// Creating and checking folders.
#pragma once

#include <string>

// The path begins with "/sdcard/" or "/storage/".
bool startsWithSdcardOrStorage(const std::string& path);
// Makes sure the folder that will hold `filePath` exists.
bool ensureDirectoryExists(const std::string& filePath);
// 0, or -1 with errno set.
int mkdir_all(const char* path);
bool checkDirectoryExists(const char* path);
