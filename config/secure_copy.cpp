#include "config/secure_copy.h"

#include "base/trim.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "storage/file_copy.h"
#include "storage/paths.h"
#include "storage/storage_root.h"

std::string secureConfigFilePath(vd::ServiceAccess& access) {
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    return storage.root + vd::kSecureModeFolder + vd::kConfigFileName;
}

bool copySecureConfigFile(const std::string& source, const std::string& destination) {
    std::string error;
    bool copied = copyFile(trim(source), trim(destination), error);
    VLOGI("copyConfigFileToSecurePath::isCopied %d", copied ? 1 : 0);
    return true;
}

bool copyConfigFileToSecurePath(vd::ServiceAccess& access, std::string source) {
    return copySecureConfigFile(source, secureConfigFilePath(access));
}
