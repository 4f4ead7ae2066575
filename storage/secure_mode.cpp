#include "storage/secure_mode.h"

#include <string.h>

#include <regex>

#include "daemon/vlog.h"
#include "storage/system_helpers.h"

namespace {
constexpr const char kCopeModeProp[] = "persist.sys.vd.zq_cope_mode_prop";
constexpr const char kSecureModeProp[] = "persist.sys.vd.secure_mode";
// From this API level on, the daemon always runs in secure mode.
constexpr int kSecureApiLevel = 35;

bool propertyIs(const char* key, const char* expected) {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, key, "UNKNOWN");
    return strcmp(value, expected) == 0;
}
}  // namespace

bool isTarvikSecureModeEnabled() {
    // A COPE answer once seen is kept, and saves the service call.
    if (propertyIs(kCopeModeProp, "true"))
        return true;
    if (isDeviceInCopeMode()) {
        setprop(kSecureModeProp, "true");
        setprop(kCopeModeProp, "true");
        return true;
    }
    if (android_get_device_api_level() >= kSecureApiLevel)
        setprop(kSecureModeProp, "true");
    setprop(kCopeModeProp, "false");
    return propertyIs(kSecureModeProp, "true");
}

bool secureModeExternalSDCardEncryptCheck() {
    bool encrypted = propertyIs("vold.sdcard.state", "encrypted");
    VLOGD("external sdcard ecrypt check == %d", encrypted ? 1 : 0);
    return encrypted;
}

bool isSecureBackupFilePresent(const std::string& name) {
    static const std::regex archive("^SecureBackup.*\\.zip$", std::regex::ECMAScript);
    return std::regex_match(name, archive);
}
