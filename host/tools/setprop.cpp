// setprop NAME VALUE: sets a system property of the device.
#include <stdio.h>
#include <string.h>

#include "host/device_root.h"
#include "host/properties.h"

int main(int argc, char** argv) {
    host::initPlatformOrExit("setprop");
    if (argc != 3) {
        fprintf(stderr, "usage: setprop NAME VALUE\n");
        return 1;
    }
    // The name is checked before the value, so when both are bad only the name is reported.
    if (!host::isValidPropertyName(argv[1])) {
        fprintf(stderr, "setprop: invalid property name \"%s\"\n", argv[1]);
        return 1;
    }
    // PROPERTY_VALUE_MAX counts the ending NUL, so the longest value is one byte shorter. Refusing
    // here keeps a long value from being stored in part.
    if (strlen(argv[2]) > PROPERTY_VALUE_MAX - 1) {
        fprintf(stderr, "setprop: value of \"%s\" is longer than %d bytes\n", argv[1],
                PROPERTY_VALUE_MAX - 1);
        return 1;
    }
    if (property_set(argv[1], argv[2]) != 0) {
        fprintf(stderr, "setprop: could not set \"%s\"\n", argv[1]);
        return 1;
    }
    return 0;
}
