#include "storage/log_folders.h"

#include <strings.h>

#include "logging/vlog.h"
#include "storage/paths.h"
#include "storage/storage_root.h"

namespace {
// Texts held in place, so the table is read-only data without relocations.
struct ModuleFolder {
    char module[20];
    char folder[16];
};

// Log sub-folders below the mode folder; other modules log into the mode
// folder itself.
constexpr ModuleFolder kModuleFolders[] = {
        {"ANRModule", "anr/"},
        {"BTSnoopLogModule", "btsnooplog/"},
        {"LTSModule", "TarvikLTS/"},
        {"QxdmModule", "qxdm/logs/"},
        {"RamoopsModule", "ramoops/"},
        {"RecoveryModule", "recovery/"},
        {"SnapshotModule", "snapshots/"},
        {"MemoryModule", "memory/"},
        {"TCPDumpModule", "tcpdump/"},
        {"TombstoneModule", "tombstone/"},
};

// Compares the whole name, ignoring case: "QXDMMODULE" gives "qxdm/logs/", while "SnapshotModule2"
// matches no entry and gives "".
const char* moduleSubFolder(const std::string& moduleName) {
    for (const ModuleFolder& entry : kModuleFolders) {
        if (strcasecmp(moduleName.c_str(), entry.module) == 0)
            return entry.folder;
    }
    return "";
}
}  // namespace

std::string correctedLogPath(const std::string& root, bool secure, const std::string& moduleName) {
    VLOGD("utility::returnCorrectedLogPath module == %s", moduleName.c_str());
    VLOGD("utility::returnCorrectedLogPath::isZqSecureMode == %d", secure ? 1 : 0);
    // No separator is added, so `root` must end in a slash: "/sdcard/" + "Tarvik/" + "anr/".
    return root + (secure ? vd::kSecureModeFolder : vd::kNormalModeFolder) +
           moduleSubFolder(moduleName);
}

std::string returnCorrectedLogPath(vd::ServiceAccess& access, std::string moduleName) {
    StorageRoot resolved = resolveStorageRoot(access);
    return correctedLogPath(resolved.root, resolved.secure, moduleName);
}
