#include <string.h>

#include "daemon/debug_singleton.h"
#include "storage/system_helpers.h"

int getprop(char* value, const char* key, const char* defaultValue) {
    return property_get(key, value, defaultValue);
}

int setprop(const char* key, const char* value) {
    return property_set(key, value);
}

namespace {
bool propertyIs(const char* key, const char* expected) {
    char value[PROPERTY_VALUE_MAX];
    getprop(value, key, "UNKNOWN");
    return strcmp(value, expected) == 0;
}
}  // namespace

bool isDebugBuildorDebugEnabled() {
    return debugSingleton::getInstance().debugLog.load() || propertyIs("ro.debuggable", "1");
}

bool isDevicePellor() {
    return propertyIs("ro.build.project", "Pellor");
}
