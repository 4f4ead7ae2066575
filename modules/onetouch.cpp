// OneTouch mode: the profile key table, the property readers and the copy
// of a profile's configuration over the primary file.
#include "modules/onetouch.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/trim.h"
#include "host/properties.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "storage/file_copy.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/storage_root.h"

namespace {

// The position of "default" in kKeys, counted from 1. It has to change with the list if keys are
// added or removed.
constexpr int kDefaultProfile = 22;

// Profile keys by index, from 1; the texts are held in place, so the table is
// read-only data.
constexpr char kKeys[][20] = {"audio",
                              "audio_battery",
                              "audio_bluetooth",
                              "audio_cellular",
                              "audio_scanner",
                              "audio_wifi",
                              "battery",
                              "battery_bluetooth",
                              "battery_cellular",
                              "battery_scanner",
                              "battery_wifi",
                              "bluetooth",
                              "bluetooth_cellular",
                              "bluetooth_scanner",
                              "bluetooth_wifi",
                              "cellular",
                              "cellular_scanner",
                              "cellular_wifi",
                              "scanner",
                              "scanner_wifi",
                              "wifi",
                              "default"};
constexpr int kKeyCount = static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0]));

// Leading blanks, an optional sign, then digits; the rest is ignored. A text
// without digits, or a number beyond int, reads as the default profile.
int lenientIndex(const std::string& text) {
    const char* p = text.c_str();
    // The cast matters because isspace is undefined for negative char values other than EOF; the
    // same holds for isdigit below.
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    // Looks past one sign only to check for a digit; strtol later starts at p and so still sees
    // the sign. "-4" gives -4, while "+-4" gives the default.
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return kDefaultProfile;
    // strtol leaves errno alone on success, so an old ERANGE would otherwise look like an
    // overflow.
    errno = 0;
    long value = strtol(p, nullptr, 10);
    // Where long has 64 bits, 99999999999 is read without ERANGE and only the comparison with the
    // int range catches it.
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return kDefaultProfile;
    return static_cast<int>(value);
}

std::string profileProperty() {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, "persist.sys.vd.one_touch_module_time", "UNKNOWN");
    return value;
}

}  // namespace

// Only the exact text "true" counts. An unset property reads as "UNKNOWN" and so means off.
bool isZqOneTouchModeEnabled() {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, "persist.sys.vd.one_touch", "UNKNOWN");
    return strcmp(value, "true") == 0;
}

// Uses the part before the first underscore: "6_2" gives 6. Without an underscore the result is
// the default, so "7" gives 22 here, although copyOneTouchConfigFilePath reads it as 7. The number
// isn't limited to the known profiles.
int getOneTouchModFromProp() {
    std::string text = profileProperty();
    size_t underscore = text.find('_');
    if (underscore == std::string::npos)
        return kDefaultProfile;
    return lenientIndex(text.substr(0, underscore));
}

std::string returnOneTouchModuleKey(int index) {
    if (index < 1 || index > kKeyCount)
        return "default";
    return kKeys[index - 1];
}

std::string copyOneTouchConfigFilePath(vd::ServiceAccess& access, vd::Mutex& fileLock) {
    std::string text = profileProperty();
    size_t underscore = text.find('_');
    int index;
    if (underscore != std::string::npos)
        index = lenientIndex(text.substr(0, underscore));
    else if (text == "UNKNOWN" || text.empty())
        index = kDefaultProfile;
    else
        index = lenientIndex(text);
    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    std::string source = storage.root + vd::kNormalModeFolder + "onetouch/" +
                         returnOneTouchModuleKey(index) + "/" + vd::kConfigFileName;
    std::string error;
    bool copied;
    {
        // Every writer of the primary file holds this lock.
        vd::LockGuard<vd::Mutex> lock(fileLock);
        copied = copyFile(trim(source), trim(vd::kInternalConfigPath), error);
    }
    if (copied)
        VLOGI("OneTouch::File copied successfully at destination");
    else
        VLOGE("OneTouch::File copied failed");
    return source;
}

bool isNumberInRange(int n, int lo, int hi) {
    return n >= lo && n <= hi;
}
