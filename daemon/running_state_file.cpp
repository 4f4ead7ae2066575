// The running-state file on the enterprise partition: one line such as
// "isTarvikRunning:true", written by start and stop and read once at boot.
#include "daemon/running_state_file.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/trim.h"
#include "host/safe_files.h"
#include "logging/vlog.h"
#include "storage/directories.h"

namespace {

constexpr char kStateFolder[] = "/enterprise/tarvik/";
constexpr char kStateFile[] = "/enterprise/tarvik/isZqRunning.txt";
constexpr char kKey[] = "isTarvikRunning";

// A planted link or FIFO at the file is named in a line of its own.
void reportRefusal(int err) {
    if (err == ELOOP || err == EINVAL || err == EISDIR)
        VLOGE("readWriteZqState::refusing %s: %s", kStateFile, host::fileErrorText(err));
}

int writeState(bool running) {
    host::FileReplacement file;
    if (!file.begin(kStateFile)) {
        int err = errno;
        VLOGE("Failed to open file for writing: %s ", kStateFile);
        reportRefusal(err);
        return -1;
    }
    std::string line = std::string(kKey) + ":" + (running ? "true" : "false") + "\n";
    // A line that never reached the file is not a recorded state.
    if (!file.write(line.data(), line.size()) || !file.commit()) {
        VLOGE("Failed to write file: %s", kStateFile);
        return -1;
    }
    return 0;
}

// True when `line` (without its line feed) records running logging.
bool recordsRunning(const char* line) {
    const char* colon = strchr(line, ':');
    if (colon == nullptr)
        return false;
    std::string key = trim(std::string(line, colon - line));
    std::string value = trim(std::string(colon + 1));
    return key == kKey && value == "true";
}

// 0 when a line records running logging, -1 otherwise.
int readState() {
    int fd = host::openRegularFile(kStateFile);
    FILE* file = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (file == nullptr) {
        int err = errno;
        if (fd >= 0)
            close(fd);
        VLOGE("Failed to open file for reading: %s", kStateFile);
        reportRefusal(err);
        return -1;
    }
    // Lines longer than the buffer record nothing and are skipped, so a
    // huge file costs no more memory than a short one.
    char line[4096];
    bool whole = true;  // the buffer starts at the beginning of a line
    int result = -1;
    while (fgets(line, sizeof(line), file) != nullptr) {
        size_t length = strlen(line);
        bool ended = length > 0 && line[length - 1] == '\n';
        if (whole && (ended || feof(file)) && recordsRunning(line)) {
            VLOGI("start tarvik as enterprise partition value is true");
            result = 0;
            break;
        }
        whole = ended;
    }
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

const char* runningStateFolder() {
    return kStateFolder;
}
