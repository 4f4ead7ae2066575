// OneTouch mode: the profile key table, the property readers and the copy
// of a profile's configuration over the primary file.
#include "modules/onetouch.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "base/trim.h"
#include "host/properties.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "modules/module_table.h"
#include "storage/file_copy.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/storage_root.h"

namespace {

struct OneTouchKeyValuePair {
    std::string key;
    int index;
};

constexpr int kDefaultProfile = 22;

std::mutex keyTableMutex;
std::vector<OneTouchKeyValuePair> keyTable;  // guarded by keyTableMutex

const char* const kKeys[] = {"audio",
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

void fillKeyTable() {
    if (!keyTable.empty())
        return;
    int index = 1;
    for (const char* key : kKeys)
        keyTable.push_back({key, index++});
}

// Leading blanks, an optional sign, then digits; the rest is ignored. A text
// without digits, or a number beyond int, reads as the default profile.
int lenientIndex(const std::string& text) {
    const char* p = text.c_str();
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!isdigit(static_cast<unsigned char>(*digits)))
        return kDefaultProfile;
    errno = 0;
    long value = strtol(p, nullptr, 10);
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

bool isZqOneTouchModeEnabled() {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, "persist.sys.vd.one_touch", "UNKNOWN");
    return strcmp(value, "true") == 0;
}

int getOneTouchModFromProp() {
    std::string text = profileProperty();
    size_t underscore = text.find('_');
    if (underscore == std::string::npos)
        return kDefaultProfile;
    return lenientIndex(text.substr(0, underscore));
}

void createOneTouchKeyValue() {
    std::lock_guard<std::mutex> lock(keyTableMutex);
    fillKeyTable();
}

size_t oneTouchKeyCount() {
    std::lock_guard<std::mutex> lock(keyTableMutex);
    return keyTable.size();
}

std::string returnOneTouchModuleKey(int index) {
    std::lock_guard<std::mutex> lock(keyTableMutex);
    fillKeyTable();
    for (const auto& record : keyTable) {
        if (record.index == index)
            return record.key;
    }
    return "default";
}

std::string copyOneTouchConfigFilePath() {
    std::string text = profileProperty();
    size_t underscore = text.find('_');
    int index;
    if (underscore != std::string::npos)
        index = lenientIndex(text.substr(0, underscore));
    else if (text == "UNKNOWN" || text.empty())
        index = kDefaultProfile;
    else
        index = lenientIndex(text);
    StorageRoot storage = resolveStorageRoot(vd::daemonService());
    removeOtherModeLogs(vd::daemonService(), storage);
    std::string source = storage.root + vd::kNormalModeFolder + "onetouch/" +
                         returnOneTouchModuleKey(index) + "/" + vd::kConfigFileName;
    std::string error;
    bool copied;
    {
        // Every writer of the primary file holds this lock.
        vd::LockGuard<vd::Mutex> lock(configFileMutex);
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
