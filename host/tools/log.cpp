// log: writes messages to the device log, as the platform's tool does.
//
//   log [-p PRIORITY] [-t TAG] MESSAGE...   one message, the words joined by spaces
//   log [-p PRIORITY] [-t TAG]              one message per line of standard input
// PRIORITY is one of v d i w e f (or V D I W E F; default i), or s to write
// nothing; TAG defaults to "log". Each message is written as the daemon's
// are: appended to "/dev/log/main" with the log's rotation. A line of
// standard input longer than kMaxMessage bytes is written as several
// messages, none lost.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/log.h"
#include "host/tools/tool_start.h"

namespace {

// The longest message one line of standard input gives.
constexpr size_t kMaxMessage = 4000;
// The longest tag taken.
constexpr size_t kMaxTag = 128;

const char kUsage[] =
        "usage: log [-p PRIORITY] [-t TAG] [MESSAGE...]\n"
        "  -p PRIORITY  one of v d i w e f (default i), or s for none\n"
        "  -t TAG       the tag (default \"log\")\n"
        "Without MESSAGE, each line of standard input is one message.\n";

int usageError(const std::string& message) {
    fprintf(stderr, "log: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// The priority a letter names; 0 for none.
int priorityOf(const char* text) {
    if (text[0] == '\0' || text[1] != '\0')
        return 0;
    switch (text[0]) {
        case 'v':
        case 'V':
            return ANDROID_LOG_VERBOSE;
        case 'd':
        case 'D':
            return ANDROID_LOG_DEBUG;
        case 'i':
        case 'I':
            return ANDROID_LOG_INFO;
        case 'w':
        case 'W':
            return ANDROID_LOG_WARN;
        case 'e':
        case 'E':
            return ANDROID_LOG_ERROR;
        case 'f':
        case 'F':
            return ANDROID_LOG_FATAL;
        case 's':
        case 'S':
            return ANDROID_LOG_SILENT;
        default:
            return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    vdtool::startTool("log", argc, argv, kUsage);
    int priority = ANDROID_LOG_INFO;
    std::string tag = "log";
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0')
            break;
        if (strcmp(arg, "-p") == 0 || strcmp(arg, "-t") == 0) {
            if (i + 1 >= argc)
                return usageError(std::string(arg) + " needs a value");
            const char* value = argv[++i];
            if (arg[1] == 'p') {
                priority = priorityOf(value);
                if (priority == 0)
                    return usageError("not a priority: \"" + std::string(value) + "\"");
            } else {
                if (value[0] == '\0' || strlen(value) > kMaxTag)
                    return usageError("a tag is 1 to 128 bytes");
                tag = value;
            }
        } else {
            return usageError("bad argument \"" + std::string(arg) + "\"");
        }
    }
    // The messages go to the log only, not to the terminal as well.
    host::setLogMirrorToStderr(false);
    const bool silent = priority == ANDROID_LOG_SILENT;
    if (i < argc) {
        std::string message = argv[i];
        for (++i; i < argc; ++i)
            message += std::string(" ") + argv[i];
        if (!silent)
            __android_log_write(priority, tag.c_str(), message.c_str());
        return 0;
    }
    // One message per line; a long line in pieces.
    char line[kMaxMessage + 1];
    while (fgets(line, sizeof(line), stdin) != nullptr) {
        if (!silent)
            __android_log_write(priority, tag.c_str(), line);
    }
    if (ferror(stdin)) {
        perror("log: standard input");
        return 1;
    }
    return 0;
}
