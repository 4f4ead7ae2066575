// The running-state file on the enterprise partition: one line such as
// "isTarvikRunning:true", written by start and stop and read once at boot.
#include "daemon/running_state_file.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "base/trim.h"
#include "host/files.h"
#include "logging/vlog.h"
#include "storage/directories.h"

namespace {

constexpr char kStateFile[] = "/enterprise/tarvik/isZqRunning.txt";
constexpr char kKey[] = "isTarvikRunning";

int writeState(bool running) {
    FILE* file = host::fopen(kStateFile, "w");
    if (file == nullptr) {
        VLOGE("Failed to open file for writing: %s ", kStateFile);
        return -1;
    }
    bool written = fprintf(file, "%s:%s\n", kKey, running ? "true" : "false") > 0;
    // A line that never reached the file is not a recorded state.
    if (fclose(file) != 0 || !written) {
        VLOGE("Failed to write file: %s", kStateFile);
        return -1;
    }
    return 0;
}

// 0 when a line records running logging, -1 otherwise.
int readState() {
    FILE* file = host::fopen(kStateFile, "r");
    if (file == nullptr) {
        VLOGE("Failed to open file for reading: %s", kStateFile);
        return -1;
    }
    char* line = nullptr;
    size_t capacity = 0;
    int result = -1;
    while (getline(&line, &capacity, file) != -1) {
        const char* colon = strchr(line, ':');
        if (colon == nullptr)
            continue;
        std::string key = trim(std::string(line, colon - line));
        std::string value = trim(std::string(colon + 1));
        if (key == kKey && value == "true") {
            VLOGI("start tarvik as enterprise partition value is true");
            result = 0;
            break;
        }
    }
    free(line);
    fclose(file);
    return result;
}

}  // namespace

int readWriteZqState(bool write, bool running) {
    VLOGD("readWriteZqState::isReadorWrite : %d, isZqRunning = %d", write ? 1 : 0, running ? 1 : 0);
    if (!ensureDirectoryExists(kStateFile)) {
        VLOGE("Failed to create or access directory: %s", kStateFile);
        return -1;
    }
    return write ? writeState(running) : readState();
}
