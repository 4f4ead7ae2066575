// Removing the other mode's logs below a storage root.
#pragma once

#include <string>

#include "service/service_access.h"
#include "storage/storage_root.h"

// The clean-up a resolution of the storage root calls for: below each of its
// clean roots, normal-mode logs in secure mode, secure logs and archives in
// normal mode. Called right after resolveStorageRoot by every operation that
// stands for a change of root or mode.
void removeOtherModeLogs(vd::ServiceAccess& access, const StorageRoot& resolved);

// Normal mode: the secure folders and archives of `root` and of the other
// storage.
void removeSecureLogs(vd::ServiceAccess& access, std::string root);
// Secure mode: the normal-mode logs of `root` and of the other storage (below
// API level 35).
void removeUnsecureLogs(vd::ServiceAccess& access, std::string root);
