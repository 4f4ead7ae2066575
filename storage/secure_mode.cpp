#include "storage/secure_mode.h"

#include "logging/vlog.h"
#include "storage/checks.h"
#include "storage/cope_mode.h"
#include "storage/name_patterns.h"
#include "storage/properties.h"

namespace {
constexpr const char kCopeModeProp[] = "persist.sys.vd.zq_cope_mode_prop";
constexpr const char kSecureModeProp[] = "persist.sys.vd.secure_mode";
// From this API level on, the daemon always runs in secure mode.
constexpr int kSecureApiLevel = 35;
}  // namespace

bool isTarvikSecureModeEnabled(vd::ServiceAccess& access) {
    // A COPE answer once seen is kept, and saves the service call.
    if (vd::propertyIs(kCopeModeProp, "UNKNOWN", "true"))
        return true;
    if (isDeviceInCopeMode(access)) {
        setprop(kSecureModeProp, "true");
        setprop(kCopeModeProp, "true");
        return true;
    }
    if (android_get_device_api_level() >= kSecureApiLevel)
        setprop(kSecureModeProp, "true");
    setprop(kCopeModeProp, "false");
    return vd::propertyIs(kSecureModeProp, "UNKNOWN", "true");
}

bool secureModeExternalSDCardEncryptCheck() {
    bool encrypted = vd::propertyIs("vold.sdcard.state", "UNKNOWN", "encrypted");
    VLOGD("external sdcard ecrypt check == %d", encrypted ? 1 : 0);
    return encrypted;
}

bool isSecureBackupFilePresent(const std::string& name) {
    return vd::matchesPrefixAnySuffix(name, "SecureBackup", ".zip");
}
