// Hand-over of the WLAN stack's own log into the daemon's log folder.
#include "watchers/brelix_handover.h"

#include "base/trim.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "storage/directories.h"
#include "storage/file_copy.h"
#include "storage/file_read.h"
#include "storage/paths.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"

// Returns early when the source does not count as present, before any clean-up or folder creation.
// A link or FIFO does count as present, and copyFile then refuses it with a reason.
void checkAndCopyBrelixFile(vd::ServiceAccess& access, const std::string& source) {
    bool present = isFileExists(source);
    VLOGI("checkAndCopyFile: is brelix file present :: %d", present ? 1 : 0);
    if (!present)
        return;
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    // The parts are joined without separators, so each brings its own slash: "/sdcard/" in normal
    // mode leads to "/sdcard/Tarvik/brelix/".
    std::string folder =
            storage.root +
            (isTarvikSecureModeEnabled(access) ? vd::kSecureModeFolder : vd::kNormalModeFolder) +
            "brelix/";
    // A folder that cannot be made shows up as a failed copy below.
    ensureDirectoryExists(folder);
    std::string destination = folder + "brelix.txt";
    VLOGD("checkAndCopyFile: src file path :: %s, destination file path ::  %s", source.c_str(),
          destination.c_str());
    std::string error;
    // The presence check used the source as given, while the copy uses trimmed paths. On failure,
    // error holds the reason for the log.
    if (copyFile(trim(source), trim(destination), error))
        VLOGI("checkAndCopyFile::brelix::File copied successfully at destination");
    else
        VLOGE("checkAndCopyFile::brelix::File copy failed due to :: %s", error.c_str());
}
