/*
 * Passes property reads and writes on to property_get and property_set, and compares the project
 * name for one device check.
 */
#include "storage/properties.h"

#include "storage/checks.h"

int getprop(char* value, const char* key, const char* defaultValue) {
    return property_get(key, value, defaultValue);
}

int setprop(const char* key, const char* value) {
    return property_set(key, value);
}

bool isDevicePellor() {
    return vd::propertyIs("ro.build.project", "UNKNOWN", "Pellor");
}
