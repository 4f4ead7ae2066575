/*
 * Resolves the storage root once, then lets that single result steer both the cleanup and the path
 * it returns.
 */
#include "housekeeping/default_directory.h"

#include "housekeeping/mode_switch_cleanup.h"
#include "storage/storage_root.h"

std::string getDefaultDirectory() {
    StorageRoot resolved = resolveStorageRoot();
    for (const std::string& root : resolved.cleanRoots) {
        if (resolved.secure)
            removeUnsecureLogs(root);
        else
            removeSecureLogs(root);
    }
    return resolved.root;
}
