// Merging a configuration file into the module table, by name.
//
// Malformed input ends the merge with -1 and the repair of the loader:
// a text that is no JSON or a top-level array (no modules at all), a module
// member that is no object or has no "settings" array, a setting element
// that is no object or whose "name" is missing or no string, and a matching
// element whose "type" or "value" is missing or no string. JSON itself
// refuses "\u0000"; of duplicate keys the later one counts. A value of 4096
// bytes or more is cut to the longest UTF-8 prefix that fits its buffer.
#include "config/config_merge.h"

#include <jansson.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/after_unlock.h"
#include "config/config_files.h"
#include "config/json_fields.h"
#include "config/log_folder_check.h"
#include "config/slider_ranges.h"
#include "config/snoop_change.h"
#include "logging/vlog.h"
#include "modules/config_value.h"
#include "modules/module_validation.h"
#include "modules/onetouch.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// One merge. What it needs from the service and the properties is read
// before configMutex is taken; the calls and writes it decides on are queued
// in `after` and made once the lock is released.
struct Merge {
    explicit Merge(ConfigStore& s) : store(s) {}
    ConfigStore& store;
    bool secure;              // read once per merge
    bool pellor;              // isDevicePellor()
    int oneTouchFromProp;     // getOneTouchModFromProp()
    bool oneTouchPrecedence;  // the profile's choices win over the file's
    std::string oneTouch;     // "persist.sys.vd.one_touch_module_time" being built
    int result = 0;
    vd::AfterUnlock after;
};

// A property write decided under the lock.
void setpropAfter(Merge& merge, const char* key, std::string value) {
    merge.after.add([key, value] { setprop(key, value.c_str()); });
}

// The elements of one "settings" array by name, so each entry finds its
// elements without comparing every name again.
struct NamedElement {
    const char* name;
    size_t index;
};

struct SettingsIndex {
    std::vector<NamedElement> byName;  // sorted by name, then by position
    size_t firstNameless = kNone;      // position of the first element without a name
};

void indexSettings(json_t* settings, SettingsIndex& index) {
    index.byName.clear();
    index.firstNameless = kNone;
    size_t count = json_array_size(settings);
    for (size_t i = 0; i < count; ++i) {
        const char* name = vd::stringMember(json_array_get(settings, i), "name");
        if (name == nullptr) {
            index.firstNameless = i;
            break;  // the scan never gets past it
        }
        index.byName.push_back({name, i});
    }
    std::sort(index.byName.begin(), index.byName.end(),
              [](const NamedElement& a, const NamedElement& b) {
                  int c = strcmp(a.name, b.name);
                  return c != 0 ? c < 0 : a.index < b.index;
              });
}

const char* onOff(const std::string& value) {
    return value == "true" ? "true" : "false";
}

void mergeSnoop(Merge& merge, modulePair& pair, Module::config& entry, const std::string& value) {
    if (strcmp(entry.name, "Enable Module") == 0) {
        Module::config* enable = findEnableEntry(pair.config);
        if (enable != nullptr) {
            bool was = strcmp(enable->currentValue, "true") == 0;
            VLOGI("makeUpdateConfig() BTSnooplog - MODULE_CONFIG_ENABLE enable: %d", was ? 1 : 0);
            if (was && value == "false") {
                VLOGD("makeUpdateConfig(): BTSnooplog - MODULE_CONFIG_ENABLE - CHANGED TO "
                      "DISABLED");
                vd::stopSnoopAfterUnlock(merge.store.service, merge.after);
            } else if (!was && value == "true") {
                vd::reportSnoopChange(merge.store, merge.after,
                                      "makeUpdateConfig(): BTSnooplog - MODULE_CONFIG_ENABLE - "
                                      "CHANGED TO ENABLED",
                                      pair.config.name);
            }
        }
    }
    if (value == entry.currentValue)
        return;
    if (strcmp(entry.name, "Log path") == 0)
        vd::reportSnoopChange(merge.store, merge.after, "MODULE_SNOOPLOG_LOGPATH - CHANGED",
                              pair.config.name);
    else if (strcmp(entry.name, "Choose Log Filter") == 0)
        vd::reportSnoopChange(merge.store, merge.after, "MODULE_SNOOPLOG_LOGFILTER_KEY-CHANGED",
                              pair.config.name);
}

void mergeChanged(Merge& merge, modulePair& pair, Module::config& entry, const std::string& value) {
    pair.restartNeeded = 1;
    if (strcasecmp(entry.name, "Enable internal sdcard only") == 0)
        setpropAfter(merge, "persist.sys.vd.internal_sd", onOff(value));
    merge.result = 1;
    if (!merge.secure) {
        vd::storeValue(entry.currentValue, value);
    } else if (vd::isLogFolderSetting(entry.name)) {
        // In secure mode the log folder never comes from the file.
    } else if (strcmp(entry.type, "int") == 0) {
        int number = std::stoi(value);
        int corrected = returnValidSliderValue(pair.config.name, entry.name, number);
        VLOGI("makeUpdateConfig::json value == %d, corrected value == %d", number, corrected);
        vd::storeValue(entry.currentValue, std::to_string(corrected));
    } else {
        vd::storeValue(entry.currentValue, value);
    }
}

void mirrorOneTouch(Merge& merge, Module::config& entry, std::string value) {
    if (strstr(entry.name, "Enable Module") != nullptr) {
        vd::storeValue(entry.currentValue, value);
        setpropAfter(merge, "persist.sys.vd.one_touch", onOff(value));
    }
    if (strstr(entry.name, "Select Module") != nullptr) {
        int number = std::stoi(value);
        int fromProperty = merge.oneTouchFromProp;
        if (!isNumberInRange(number, 0, 22)) {
            value = "22";
            merge.result = 1;
        }
        if (fromProperty != number && merge.oneTouchPrecedence)
            value = std::to_string(fromProperty);
        vd::storeValue(entry.currentValue, value);
        merge.oneTouch += value;
    }
    if (strstr(entry.name, "Enable Log Duration") != nullptr) {
        vd::storeValue(entry.currentValue, value);
        setpropAfter(merge, "persist.sys.vd.one_touch_time_cb", onOff(value));
    }
    if (strstr(entry.name, "Log Duration (sec)") != nullptr) {
        int duration = std::stoi(value);
        if (!isNumberInRange(duration, 0, 5)) {
            value = "0";
            duration = 0;
            merge.result = 1;
        }
        if (merge.oneTouchPrecedence)
            value = std::to_string(duration);
        vd::storeValue(entry.currentValue, value);
        merge.oneTouch += "_" + std::to_string(duration);
        VLOGD("makeUpdateConfig::onetouch prop == %s ", merge.oneTouch.c_str());
        setpropAfter(merge, "persist.sys.vd.one_touch_module_time", merge.oneTouch);
    }
}

void mergeValue(Merge& merge, modulePair& pair, Module::config& entry, const std::string& value)
        REQUIRES(merge.store.modules.configMutex) {
    if (strcmp(pair.config.name, "BTSnoopLogModule") == 0)
        mergeSnoop(merge, pair, entry, value);
    if (value.find("/storage/sdcard1/") != std::string::npos ||
        (!merge.secure && value.find("Tarvik/secure/log_data/") != std::string::npos)) {
        // A folder of another device layout or mode: start again from the
        // defaults. The file is rewritten once the lock is released.
        resetCurrentValuesLocked(merge.store.modules);
        ConfigStore& store = merge.store;
        merge.after.add([&store] { writeResetConfig(store); });
    }
    if (value != entry.currentValue)
        mergeChanged(merge, pair, entry, value);
    if (strstr(pair.config.name, "OneTouchModule") != nullptr)
        mirrorOneTouch(merge, entry, value);
}

// Merges the elements named like `entry`; false when the merge must end.
bool mergeEntry(Merge& merge, modulePair& pair, Module::config& entry, json_t* settings,
                const SettingsIndex& index) REQUIRES(merge.store.modules.configMutex) {
    auto first = std::lower_bound(
            index.byName.begin(), index.byName.end(), entry.name,
            [](const NamedElement& e, const char* name) { return strcmp(e.name, name) < 0; });
    bool matched = false;
    for (auto it = first; it != index.byName.end() && strcmp(it->name, entry.name) == 0; ++it) {
        if (it->index > index.firstNameless)
            return false;
        json_t* element = json_array_get(settings, it->index);
        const char* type = vd::stringMember(element, "type");
        if (type == nullptr)
            return false;
        if (strcmp(type, entry.type) != 0)
            continue;
        const char* value = vd::stringMember(element, "value");
        if (value == nullptr)
            return false;
        matched = true;
        mergeValue(merge, pair, entry, value);
    }
    if (index.firstNameless != kNone)
        return false;
    if (!matched) {
        VLOGD("did not find setting");
        merge.result = 1;
    }
    return true;
}

// The parsed file, or null; where a text does not parse, the parser's line,
// column and reason are logged, so a person can find the fault in the file.
json_t* parseFileText(const char* text) {
    if (text == nullptr)
        return nullptr;
    json_error_t error;
    json_t* root = json_loads(text, 0, &error);
    if (root == nullptr)
        VLOGE("makeUpdateConfig::the file is no JSON document: line %d, column %d: %s", error.line,
              error.column, error.text);
    return root;
}

// The merge proper; false when it ended early.
bool mergeLocked(Merge& merge, json_t* document) REQUIRES(merge.store.modules.configMutex) {
    SettingsIndex index;
    for (auto& pair : merge.store.modules.records) {
        json_t* module = json_object_get(document, pair.config.name);
        if (module == nullptr) {
            VLOGI("no module key found with name: %s", pair.config.name);
            if (strcmp(pair.config.name, "OneTouchModule") != 0 || merge.pellor)
                merge.result = -1;
            continue;
        }
        json_t* settings = json_object_get(module, "settings");
        if (!json_is_array(settings)) {
            VLOGD("no key found with name: %s", pair.config.name);
            merge.result = -1;
            continue;
        }
        indexSettings(settings, index);
        for (auto& entry : pair.config.configs) {
            if (!mergeEntry(merge, pair, entry, settings, index))
                return false;
        }
    }
    return true;
}

}  // namespace

int makeUpdateConfig(ConfigStore& store, char* text, bool oneTouchPrecedence) {
    VLOGD("makeUpdateConfig :BEGIN");
    vd::JsonDocument document(parseFileText(text));
    Merge merge(store);
    merge.secure = isTarvikSecureModeEnabled(store.service);
    merge.pellor = isDevicePellor();
    merge.oneTouchFromProp = getOneTouchModFromProp();
    merge.oneTouchPrecedence = oneTouchPrecedence;
    bool whole;
    {
        vd::LockGuard<vd::Mutex> lock(merge.store.modules.configMutex);
        whole = mergeLocked(merge, document.get());
    }
    merge.after.run();
    if (!whole)
        return -1;
    // The modules check their settings without the lock.
    moduleValConfig(store.modules, 0);
    VLOGD("makeUpdateConfig :END");
    return merge.result;
}
