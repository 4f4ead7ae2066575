/*
 * Tries to create the folder until it succeeds, then lets the boot count decide: above 1 the wait
 * is over, otherwise the same loop goes on until the enterprise folder is found too. Both waits
 * use up one shared budget of attempts.
 */
#include "daemon/boot_check.h"

#include "host/clock.h"
#include "logging/vlog.h"
#include "storage/command.h"
#include "storage/directories.h"

namespace {
constexpr int kAttempts = 40;
constexpr int kRetryPauseSeconds = 5;
}  // namespace

int duringBootCheckFileSystemAvailability(std::string path) {
    VLOGI("vestrad::duringBootCheckFileSystemAvailability::path == %s", path.c_str());
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (mkdir_all(path.c_str()) != 0) {
            VLOGD("vestrad::Attempt no :: %d :: Failed to create directory: ", attempt);
            // The last failure is followed by a pause as well, so a folder that can never be made
            // costs 40 * 5 = 200 seconds before the result 1.
            host::sleepSeconds(kRetryPauseSeconds);
            continue;
        }
        VLOGI("vestrad::Directory created successfully:");
        int bootCount = ExecuteCommand("settings get global boot_count");
        VLOGI("vestrad::Boot count::result == %d", bootCount);
        if (bootCount > 1)
            return 0;
        VLOGI("vestrad::Boot count is less than 2");
        // An early boot also waits for the enterprise partition; no pause,
        // the settings query paces the attempts.
        bool exists = checkDirectoryExists("/mnt/product/enterprise");
        VLOGI("vestrad::dirExist == %d", exists ? 1 : 0);
        if (exists)
            return 0;
    }
    VLOGI("vestrad::Exhausted all attempts. Unable to create directory: ");
    return 1;
}
