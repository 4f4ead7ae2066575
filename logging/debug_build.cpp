/*
 * Answers from the debug flag first and reads the "ro.debuggable" property only while that flag is
 * off.
 */
#include "logging/debug_build.h"

#include <string.h>

#include "host/properties.h"
#include "logging/debug_singleton.h"

bool isDebugBuildorDebugEnabled() {
    if (debugSingleton::getInstance().debugLog.load())
        return true;
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.debuggable", value, "UNKNOWN");
    return strcmp(value, "1") == 0;
}
