// Checking a document received from the controlling service against the
// module table, position by position.
#include "config/config_validate.h"

#include <jansson.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/json_fields.h"
#include "logging/vlog.h"

namespace {

// The value as atoi reads it, printed back, has as many characters as the
// value itself. strtol is atoi without the undefined overflow; the int cast
// wraps as atoi does on this platform.
bool sameLengthAsNumber(const char* value, bool absolute) {
    long long number = static_cast<int>(strtol(value, nullptr, 10));
    // A list value is an index without a sign. Dropping the sign here makes "-2" print as "2", one
    // character short, so it is refused, while an int "-7" keeps its sign and passes. The number
    // is a long long so that negating the smallest int cannot overflow.
    if (absolute && number < 0)
        number = -number;
    char printed[32];
    snprintf(printed, sizeof(printed), "%lld", number);
    // Only the lengths are compared, not the characters. "012" prints as "12" and "+5" as "5", so
    // both fail; "ab" reads as 0 and fails with one character against two, but "x" passes because
    // "0" is just as long.
    return strlen(printed) == strlen(value);
}

bool valueFitsType(const char* type, const char* value) {
    if (strcmp(type, "int") == 0)
        return sameLengthAsNumber(value, false);
    if (strcmp(type, "list") == 0)
        return sameLengthAsNumber(value, true);
    if (strcmp(type, "boolean") == 0)
        return strcmp(value, "true") == 0 || strcmp(value, "false") == 0;
    // A type without a rule above, such as "string", accepts any text.
    return true;
}

// One setting element against entry `entry`; prints the first failure.
bool settingMatches(const json_t* element, const Module::config& entry) {
    const char* name = vd::stringMember(element, "name");
    if (name == nullptr || strcmp(name, entry.name) != 0) {
        // A missing name is printed as empty text, because a null must not reach %s.
        VLOGE("Error setting name was not the same %s %s", name != nullptr ? name : "", entry.name);
        return false;
    }
    const char* type = vd::stringMember(element, "type");
    if (type == nullptr || strcmp(type, entry.type) != 0) {
        VLOGE("Error setting type was not the same");
        return false;
    }
    const char* value = vd::stringMember(element, "value");
    if (value == nullptr) {
        VLOGE("Value was not pressent");
        return false;
    }
    if (!valueFitsType(entry.type, value)) {
        VLOGE("Value recived does not fit the expected format it was defined for");
        return false;
    }
    // The array is required for every type, so a setting without choices still has to carry an
    // empty one.
    json_t* list = json_object_get(const_cast<json_t*>(element), "list");
    if (!json_is_array(list)) {
        VLOGE("Error in module JSON format expected array");
        return false;
    }
    for (size_t j = 0; j < entry.list.size(); ++j) {
        // The table's choices set the loop's length. A received list that is too short yields null
        // here, which json_is_string refuses; extra choices at its end are not looked at.
        json_t* choice = json_array_get(list, j);
        if (!json_is_string(choice) || strcmp(json_string_value(choice), entry.list[j]) != 0) {
            VLOGE("Error list values do not match");
            return false;
        }
    }
    return true;
}

bool documentMatches(ModuleTable& modules, json_t* root) REQUIRES(modules.configMutex) {
    // A top-level array, like an object with other members, does not have
    // one member per module.
    if (json_object_size(root) != modules.records.size()) {
        VLOGE("The number of elements in the recived Json string is not equal to the number sent");
        return false;
    }
    for (auto& pair : modules.records) {
        json_t* module = json_object_get(root, pair.config.name);
        VLOGD("module is %s", pair.config.name);
        json_t* settings = json_object_get(module, "settings");
        if (!json_is_array(settings)) {
            VLOGE("Error in module JSON format expected array");
            return false;
        }
        if (json_array_size(settings) != pair.config.configs.size()) {
            VLOGE("Error wrong number of elements returned in module %s", pair.config.name);
            return false;
        }
        for (size_t i = 0; i < pair.config.configs.size(); ++i) {
            if (!settingMatches(json_array_get(settings, i), pair.config.configs[i]))
                return false;
        }
    }
    return true;
}

int checkReceivedConfig(ModuleTable& modules, json_t* root) EXCLUDES(modules.configMutex) {
    vd::LockGuard<vd::Mutex> lock(modules.configMutex);
    if (!documentMatches(modules, root))
        return -1;
    VLOGD("validateConfig():END");
    return 0;
}

}  // namespace

json_t* parseReceivedConfig(const char* text) {
    json_error_t error;
    json_t* root = text != nullptr ? json_loads(text, 0, &error) : nullptr;
    if (root == nullptr) {
        // Without a text json_loads never ran and `error` was not filled in, so its fields must
        // not be printed.
        if (text == nullptr)
            VLOGE("error: on line %d: %s\n", 0, "no document");
        else
            VLOGE("error: on line %d: %s\n", error.line, error.text);
    }
    return root;
}

int validateConfig(ModuleTable& modules, char* text) {
    VLOGD("validateConfig():BEGIN");
    vd::JsonDocument document(parseReceivedConfig(text));
    if (document.get() == nullptr)
        return -1;
    return checkReceivedConfig(modules, document.get());
}

int validateConfigDocument(ModuleTable& modules, json_t* root) {
    VLOGD("validateConfig():BEGIN");
    return checkReceivedConfig(modules, root);
}
