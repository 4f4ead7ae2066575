// Finding a removable card below "/storage/".
#pragma once

#include <string>

// Scans "/storage/" for a writable card; `path` receives its root.
bool isExternalSDCardPresentAndReturnPath(std::string& path);
// A folder in which a file can be created.
bool isWritableDirectory(const std::string& dir);
