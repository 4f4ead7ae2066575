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

// One round of the backup thread, its pause included (exposed for testing).
void generateBackupCycle(vd::ServiceAccess& access);

// Builds the archive of `root`'s secure folder and returns the result line:
// "SUCCESS:<archive>" or "FAILURE:<path>:<reason>" (exposed for testing).
std::string buildSecureBackup(const std::string& root, const std::string& password);

// The result line split at its first two ":" (exposed for testing).
struct BackupResult {
    std::string zipStatus;
    std::string zipFilePath;
    std::string errorMessage;
};
BackupResult splitBackupResult(const std::string& line);
