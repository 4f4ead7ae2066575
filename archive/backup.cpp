#include "archive/backup.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include <string>

#include "archive/zip_writer.h"
#include "base/stop_flag.h"
#include "base/trim.h"
#include "host/clock.h"
#include "host/files.h"
#include "host/safe_files.h"
#include "housekeeping/mode_switch_cleanup.h"
#include "logging/vlog.h"
#include "service/work_profile.h"
#include "storage/cope_mode.h"
#include "storage/directories.h"
#include "storage/file_copy.h"
#include "storage/paths.h"
#include "storage/properties.h"
#include "storage/secure_mode.h"
#include "storage/storage_root.h"

namespace {

constexpr const char kRequestProp[] = "persist.sys.vd.zq_backup_secure";
constexpr int kPollSeconds = 30;
constexpr int kFolderAttempts = 5;
// What the archiving step reports as its exit status, as the log has always shown.
constexpr int kArchiverExitStatus = 1;

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
    if (!secret.empty())
        explicit_bzero(&secret[0], secret.size());
    secret.clear();
}

// Makes sure the target folder exists, with a few attempts a second apart.
bool ensureTargetFolder(const std::string& target) {
    bool there = ensureDirectoryExists(target);
    for (int attempt = 1; !there && attempt <= kFolderAttempts; ++attempt) {
        if (attempt > 1 && ensureDirectoryExists(target)) {
            there = true;
            break;
        }
        if (mkdir_all(target.c_str()) == 0 || errno == EEXIST) {
            there = true;
            break;
        }
        VLOGE("Attempt %d: Failed to create Tarvik folder: %s (errno=%d)", attempt, target.c_str(),
              errno);
        host::sleepSeconds(1);
    }
    if (there)
        VLOGD("generateBackup:: Tarvik directory created successfully");
    return there;
}

std::string localStamp() {
    time_t now = host::wallClockSeconds();
    struct tm tm;
    char stamp[32] = "";
    if (localtime_r(&now, &tm) != nullptr)
        strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &tm);
    return stamp;
}

std::string fileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The COPE part of the report: the archive goes into the work profile and,
// unless the service asks to keep it, leaves the primary user's folder.
void reportCopeCopy(vd::ServiceAccess& access, const android::sp<Ivd_service>& service,
                    const std::string& zipFilePath) {
    std::string workProfile = getCopeModeWorkProfilePath(access);
    VLOGD("generateBackup::getCopeModeWorkProfilePath() :: %s", workProfile.c_str());
    if (workProfile.empty()) {
        service->updateBackupLogStatus(-1, "Failed to get User Handle from vd service", "3");
        return;
    }
    std::string dest = workProfile + fileName(zipFilePath);
    std::string error;
    bool copied = copyFile(trim(zipFilePath), trim(dest), error);
    VLOGD("generateBackup::isCopied:: %d, errorStatus == %s ", copied ? 1 : 0, error.c_str());
    if (!copied) {
        service->updateBackupLogStatus(-1, "Error:Failed to copy backup file to U10 storage", "4");
        return;
    }
    if (!isBackupNowkeepACopyTrue(access) && host::remove(zipFilePath.c_str()) != 0) {
        VLOGE("generateBackup::Error removing file %s: %s", zipFilePath.c_str(), strerror(errno));
        service->updateBackupLogStatus(-1, "Error:Failed to delete file in U0 path", "5");
        return;
    }
    VLOGD("generateBackup::zipeFilePathU10:: %s ", dest.c_str());
    service->updateBackupLogStatus(0, "SUCCESS", dest);
}

// Archives `source` under a temporary name beside `archive` and renames it
// into place once it is complete and synced. A failed or cut-short run
// leaves nothing with an archive's name: the temporary goes with `file`.
bool writeArchive(const std::string& source, const std::string& archive,
                  const std::string& password, std::string& errorMessage) {
    host::FileReplacement file;
    if (!file.begin(archive.c_str())) {
        if (errno == ELOOP)
            VLOGE("Symbolic link not followed: %s", archive.c_str());
        errorMessage = "Could not create zip file at " + archive;
        VLOGE("%s", errorMessage.c_str());
        return false;
    }
    if (!zipFilesInDirectory(source, file.temporaryPath(), password, errorMessage))
        return false;
    if (!file.commit()) {
        VLOGE("Could not put the archive in place: %s: %s", archive.c_str(),
              host::fileErrorText(errno));
        return false;
    }
    return true;
}

void report(vd::ServiceAccess& access, const android::sp<Ivd_service>& service,
            const BackupResult& result) {
    if (result.zipStatus != "SUCCESS") {
        service->updateBackupLogStatus(-1, "Error:Zipping of secure files failed", "6");
        return;
    }
    if (!isDeviceInCopeMode(access)) {
        service->updateBackupLogStatus(0, "SUCCESS", result.zipFilePath);
        return;
    }
    reportCopeCopy(access, service, result.zipFilePath);
}

// Reports an outcome and ends the request. False, with nothing changed,
// while the service is gone. The outcome is described in the log on the
// first attempt only.
bool reportOutcome(vd::ServiceAccess& access, const BackupResult& result, bool firstAttempt) {
    android::sp<Ivd_service> service =
            access.serviceOrLog("generateBackup::Failed to obtain a handle on vd_service");
    if (firstAttempt)
        VLOGD("generateBackup::zipStatus:: %s, zipFilePath:: %s, errorMessage:: %s",
              result.zipStatus.c_str(), result.zipFilePath.c_str(), result.errorMessage.c_str());
    if (service == nullptr)
        return false;
    report(access, service, result);
    setprop(kRequestProp, "false");
    VLOGI("generateBackup::exited with status: status == %d", kArchiverExitStatus);
    return true;
}

}  // namespace

BackupResult splitBackupResult(const std::string& line) {
    BackupResult result;
    size_t first = line.find(':');
    if (first == std::string::npos) {
        result.zipStatus = line;
        return result;
    }
    result.zipStatus = line.substr(0, first);
    size_t second = line.find(':', first + 1);
    if (second == std::string::npos) {
        result.zipFilePath = line.substr(first + 1);
        return result;
    }
    result.zipFilePath = line.substr(first + 1, second - first - 1);
    result.errorMessage = line.substr(second + 1);
    return result;
}

std::string buildSecureBackup(const std::string& root, const std::string& password) {
    // The archive is built on the backup thread itself: compressing in a child
    // forked from this threaded process would allocate after fork. The log
    // keeps the archiver's lines as they have always read.
    VLOGD("inside child process");
    std::string source = root + vd::kSecureModeFolder;
    std::string target = root + vd::kNormalModeFolder;
    if (!ensureTargetFolder(target)) {
        VLOGE("generateBackup::Failed to create Tarvik folder for backup after retries: %s",
              target.c_str());
        return "FAILURE:" + root + ":Failed to create Tarvik folder";
    }
    std::string archive = target + "SecureBackup_" + localStamp() + ".zip";
    if (password.empty()) {
        VLOGE("generateBackup::password is empty");
        return "FAILURE:" + archive + ":Password is empty";
    }
    std::string errorMessage;
    if (writeArchive(source, archive, password, errorMessage))
        return "SUCCESS:" + archive;
    VLOGE("generateBackup::Failed to zip files.");
    return "FAILURE:" + archive + ":" + errorMessage;
}

bool isBackupNowkeepACopyTrue(vd::ServiceAccess& access) {
    VLOGD("isBackupNowkeepACopyTrue");
    android::sp<Ivd_service> service = access.serviceOrLog();
    if (service == nullptr)
        return false;
    std::string answer;
    service->isBackupNowKeepACopy(answer);
    bool keep = answer == "true";
    VLOGI("isBackupNowkeepACopyTrue:: %d", keep ? 1 : 0);
    return keep;
}

void generateBackupCycle(vd::ServiceAccess& access, BackupThreadState& state) {
    if (state.unreported) {
        // The archive of an earlier round is kept until its outcome is told.
        if (reportOutcome(access, state.result, false))
            state = BackupThreadState();
        host::sleepSeconds(kPollSeconds);
        return;
    }
    char request[PROPERTY_VALUE_MAX];
    getprop(request, kRequestProp, "false");
    if (strcmp(request, "true") != 0) {
        host::sleepSeconds(kPollSeconds);
        return;
    }
    VLOGI("generateBackup::generate secure backup");
    if (!isTarvikSecureModeEnabled(access)) {
        // The request waits for secure mode, polled at the normal pace.
        host::sleepSeconds(kPollSeconds);
        return;
    }

    StorageRoot storage = resolveStorageRoot(access);
    removeOtherModeLogs(access, storage);
    const std::string& root = storage.root;
    std::string password;
    {
        // Without the service there is no password and nobody to report to:
        // the request waits at the pace of the poll.
        android::sp<Ivd_service> service = access.serviceOrLog();
        if (service == nullptr) {
            host::sleepSeconds(kPollSeconds);
            return;
        }
        service->returnSecurePassword(password);
    }
    std::string line = buildSecureBackup(root, password);
    wipe(password);
    VLOGD("generateBackup::result == %s", line.c_str());
    BackupResult result = splitBackupResult(line);
    if (!reportOutcome(access, result, true)) {
        // The service went away while the archive was built: the archive
        // stays, and its outcome is reported once the service is back.
        state.unreported = true;
        state.result = result;
    }
    host::sleepSeconds(kPollSeconds);
}

void generateBackup(vd::ServiceAccess& access) {
    VLOGD("generateBackup::start");
    BackupThreadState state;
    while (stopFlag.load() == 0)
        generateBackupCycle(access, state);
}
