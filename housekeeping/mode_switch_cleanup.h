// Removing the other mode's logs below a storage root.
#pragma once

#include <string>

// Normal mode: the secure folders and archives of `root` and of the other
// storage.
void removeSecureLogs(std::string root);
// Secure mode: the normal-mode logs of `root` and of the other storage (below
// API level 35).
void removeUnsecureLogs(std::string root);
