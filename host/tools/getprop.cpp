// getprop NAME [DEFAULT]: prints a system property of the device.
// getprop: lists every property as "[name]: [value]".
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/device_root.h"
#include "host/properties.h"

int main(int argc, char** argv) {
    host::initPlatformOrExit("getprop");
    // The program name counts in argc, so NAME and DEFAULT together make 3.
    if (argc > 3) {
        fprintf(stderr, "usage: getprop [NAME [DEFAULT]]\n");
        return 1;
    }
    char value[PROPERTY_VALUE_MAX];
    if (argc >= 2) {
        // Without DEFAULT an unset property prints as an empty line, and the exit status is still
        // 0.
        property_get(argv[1], value, argc == 3 ? argv[2] : "");
        printf("%s\n", value);
        return 0;
    }
    std::string folder = host::mappedOrEmpty("/dev/__properties__");
    std::vector<std::string> names;
    // A folder that cannot be opened leaves the list empty, and the exit status stays 0.
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (host::isValidPropertyName(entry->d_name))
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order, so sorting keeps the listing the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        property_get(name.c_str(), value, "");
        printf("[%s]: [%s]\n", name.c_str(), value);
    }
    return 0;
}
