#include "logging/debug_singleton.h"
#include "storage/checks.h"
#include "storage/system_helpers.h"

int getprop(char* value, const char* key, const char* defaultValue) {
    return property_get(key, value, defaultValue);
}

int setprop(const char* key, const char* value) {
    return property_set(key, value);
}

bool isDebugBuildorDebugEnabled() {
    return debugSingleton::getInstance().debugLog.load() ||
           vd::propertyIs("ro.debuggable", "UNKNOWN", "1");
}

bool isDevicePellor() {
    return vd::propertyIs("ro.build.project", "UNKNOWN", "Pellor");
}
