// The storage root, as the daemon's operations use it.
#pragma once

#include <string>

// Resolves the storage root (storage/storage_root.h), then removes the other
// mode's logs below the roots the resolution named: normal-mode logs in
// secure mode, secure logs and archives in normal mode. Always ends in "/".
std::string getDefaultDirectory();
