// Secure backup archive on request.
//
// The controlling side sets "persist.sys.vd.zq_backup_secure" to "true"; in
// secure mode the backup thread packs the secure log folder of the storage
// root into "Tarvik/SecureBackup_<local time>.zip", protected with the
// password the service hands out, copies it into the work profile on a COPE
// device and reports the outcome.
#pragma once

#include <string>

#include "service/service_access.h"

// The thread body: polls the request every 30 seconds until the stop flag is
// set.
void generateBackup(vd::ServiceAccess& access);

// Whether the service asks to keep the primary copy after the copy into the
// work profile; false without service.
bool isBackupNowkeepACopyTrue(vd::ServiceAccess& access);

// The result line split at its first two ":" (exposed for testing).
struct BackupResult {
    std::string zipStatus;
    std::string zipFilePath;
    std::string errorMessage;
};
BackupResult splitBackupResult(const std::string& line);

// What the backup thread keeps from one round to the next: an outcome that
// could not be reported because the service was gone. The archive stays
// and the request stays pending until the outcome is reported.
struct BackupThreadState {
    bool unreported = false;
    BackupResult result;
};

// One round of the backup thread, its pause included (exposed for testing).
void generateBackupCycle(vd::ServiceAccess& access, BackupThreadState& state);

// Builds the archive of `root`'s secure folder and returns the result line:
// "SUCCESS:<archive>" or "FAILURE:<path>:<reason>" (exposed for testing).
// The archive is written under a temporary name and takes its own only when
// whole and on disk; a failed run leaves no archive behind.
std::string buildSecureBackup(const std::string& root, const std::string& password);
