// Reading files.
#pragma once

#include <string>

// The whole file as a zero-terminated array (free with delete[]), or null.
char* fileReader(const char* path);
// True when the file can be opened for reading and is no folder.
bool isFileExists(const std::string& path);
