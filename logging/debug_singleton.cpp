#include "logging/debug_singleton.h"

#include <string.h>

#include "host/properties.h"

namespace {
// A flag is set only by the exact text "true".
bool readFlag(const char* key) {
    char value[PROPERTY_VALUE_MAX];
    property_get(key, value, "0");
    return strcmp(value, "true") == 0;
}
}  // namespace

debugSingleton::debugSingleton() {
    read();
}

void debugSingleton::read() {
    debugLog = readFlag("persist.sys.vd.debug_log");
    internalSd = readFlag("persist.sys.vd.internal_sd");
    copeBackupState = readFlag("persist.sys.vd.cope_backup_state");
}

debugSingleton& debugSingleton::getInstance() {
    // A function-local static: C++11 makes its construction thread-safe.
    static debugSingleton instance;
    if (instance.stale_.load(std::memory_order_acquire)) {
        instance.read();
        instance.stale_.store(false, std::memory_order_release);
    }
    return instance;
}

void debugSingleton::rereadForTesting() {
    getInstance().stale_.store(true, std::memory_order_release);
}
