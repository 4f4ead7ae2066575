/*
 * Answers a help request found at any position, even as another option's value, and otherwise
 * hands over to the platform setup.
 */
#include "host/tools/tool_start.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host/device_root.h"

namespace vdtool {

void startTool(const char* program, int argc, char** argv, const char* usage) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            fputs(usage, stdout);
            exit(0);
        }
    }
    host::initPlatformOrExit(program);
}

}  // namespace vdtool
