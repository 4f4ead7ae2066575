/*
 * Builds the secure folder's config path and copies a file there, working the target path out
 * again for each copy.
 */
#include "config/secure_copy.h"

#include "base/trim.h"
#include "housekeeping/default_directory.h"
#include "logging/vlog.h"
#include "storage/file_copy.h"
#include "storage/paths.h"

std::string secureConfigFilePath() {
    // The parts are joined as they stand, so the slashes have to come from them.
    return getDefaultDirectory() + vd::kSecureModeFolder + vd::kConfigFileName;
}

bool copySecureConfigFile(const std::string& source, const std::string& destination) {
    std::string error;
    bool copied = copyFile(trim(source), trim(destination), error);
    VLOGI("copyConfigFileToSecurePath::isCopied %d", copied ? 1 : 0);
    return true;
}

bool copyConfigFileToSecurePath(std::string source) {
    return copySecureConfigFile(source, secureConfigFilePath());
}
