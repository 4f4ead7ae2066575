// Choice of the storage root.
#pragma once

#include <string>
#include <vector>

// A resolved storage root, and the clean-up of the other mode's logs that
// the resolution calls for. The resolution removes nothing itself: its
// caller runs the clean-up (housekeeping/default_directory.h).
struct StorageRoot {
    std::string root;     // always ending in "/"; an owned copy, so concurrent
                          // callers never see a half-written root
    bool secure = false;  // the mode the logs are kept for
    // Roots below which the other mode's logs go, in the order found.
    std::vector<std::string> cleanRoots;
};

// Chooses the storage root (the card the service or a scan names, or
// internal storage) and makes its mode folder.
StorageRoot resolveStorageRoot();

// Logging is restricted to internal storage ("persist.sys.vd.internal_sd");
// then the remembered root becomes "/sdcard/".
bool isInternalSDcardLoggingEnabled();
