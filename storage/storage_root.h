// Choice of the storage root.
#pragma once

#include <string>
#include <vector>

#include "service/service_access.h"

// The storage context of one event: the root the logs go below now, the mode
// they are kept for, and where the other mode's logs are to go. A value: each
// event resolves its own and hands it down.
struct StorageRoot {
    std::string root;     // always ending in "/"
    bool secure = false;  // the mode the logs are kept for
    // Roots below which the other mode's logs go, in the order found.
    std::vector<std::string> cleanRoots;
};

// Which storage root and mode folder now: the card the service or a scan
// names, or internal storage. Its only effects are the mode folder it makes
// to test the root and the root it remembers in "persist.sys.vd.storage_path";
// it removes nothing. A caller that stands for a change of root or mode runs
// the clean-up next (housekeeping/mode_switch_cleanup.h).
StorageRoot resolveStorageRoot(vd::ServiceAccess& access);

// Logging is restricted to internal storage ("persist.sys.vd.internal_sd").
bool isInternalSDcardLoggingEnabled();
