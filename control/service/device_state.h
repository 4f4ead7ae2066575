// What the service reads from the device itself: the storage root the
// daemon remembers, whether it works in secure mode, and the archives it
// leaves in its folders.
#pragma once

#include <stdint.h>

#include <string>

namespace vdservice {

// "persist.sys.vd.storage_path" when it names "/sdcard/" or a card below
// "/storage/"; "/sdcard/" otherwise (the daemon's own fallback).
std::string storageRoot();
// True when the storage-path property has been set at all.
bool storageRootRemembered();

// Secure mode as the daemon decides it: requested by its property, forced by
// a work-profile device, or on API level 35 and later.
bool secureModeOn();

// The folder below the storage root where the daemon keeps its files in the
// current mode ("Tarvik/" or the secure folder).
std::string modeFolder(bool secure);
// The daemon's folder now: the storage root and the current mode's folder.
std::string daemonFolder();

// The newest file in `deviceFolder` whose name starts with `prefix` and ends
// in ".zip", changed at or after `sinceSeconds` (wall clock); empty when none.
std::string newestArchive(const std::string& deviceFolder, const std::string& prefix,
                          int64_t sinceSeconds);

}  // namespace vdservice
