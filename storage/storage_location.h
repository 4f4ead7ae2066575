// Choice of the storage root and of each module's log folder.
#pragma once

#include <string>

// The storage root, always ending in "/". Returned as an owned copy, so
// concurrent callers never see a half-written root.
std::string getDefaultDirectory();

// Scans "/storage/" for a writable card; `path` receives its root.
bool isExternalSDCardPresentAndReturnPath(std::string& path);
bool startsWithSdcardOrStorage(const std::string& path);
bool isWritableDirectory(const std::string& dir);
// Makes sure the folder that will hold `filePath` exists.
bool ensureDirectoryExists(const std::string& filePath);
// 0, or -1 with errno set.
int mkdir_all(const char* path);
bool checkDirectoryExists(const char* path);
std::string getSDCARD_path();
// The log folder of `moduleName` below `root` in the given mode.
std::string correctedLogPath(const std::string& root, bool secure, const std::string& moduleName);
// The same below the storage root, in the current mode.
std::string returnCorrectedLogPath(std::string moduleName);
bool isInternalSDcardLoggingEnabled();
