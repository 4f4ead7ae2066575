// The device's "settings" tool: settings get NAMESPACE NAME prints the
// property "settings.NAMESPACE.NAME", or "null" when it is unset;
// settings put NAMESPACE NAME VALUE sets it.
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/device_root.h"
#include "host/properties.h"

namespace {
int usage() {
    fprintf(stderr,
            "usage: settings get {global|system|secure} NAME\n"
            "       settings put {global|system|secure} NAME VALUE\n");
    return 1;
}
bool knownNamespace(const char* ns) {
    return strcmp(ns, "global") == 0 || strcmp(ns, "system") == 0 || strcmp(ns, "secure") == 0;
}
}  // namespace

int main(int argc, char** argv) {
    host::initPlatformOrExit("settings");
    // The count is tested first, so argv[2] and argv[3] exist when they are read. The namespace is
    // checked before the verb.
    if (argc < 4 || !knownNamespace(argv[2]))
        return usage();
    // "global" and "boot_count" give "settings.global.boot_count". The name is checked as part of
    // the whole key, not on its own.
    std::string key = std::string("settings.") + argv[2] + "." + argv[3];
    if (!host::isValidPropertyName(key.c_str())) {
        fprintf(stderr, "settings: invalid setting name \"%s\"\n", argv[3]);
        return 1;
    }
    if (strcmp(argv[1], "get") == 0 && argc == 4) {
        char value[PROPERTY_VALUE_MAX];
        // A property that holds the text "null" prints the same as an unset one.
        property_get(key.c_str(), value, "null");
        printf("%s\n", value);
        return 0;
    }
    if (strcmp(argv[1], "put") == 0 && argc == 5) {
        if (property_set(key.c_str(), argv[4]) != 0) {
            fprintf(stderr, "settings: could not store \"%s\"\n", argv[3]);
            return 1;
        }
        return 0;
    }
    // Reached by an unknown verb, and by get or put with the wrong number of arguments.
    return usage();
}
