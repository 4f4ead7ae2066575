// Whether the daemon runs in secure mode.
#pragma once

#include <string>

#include "service/service_access.h"

// Secure mode: a COPE device (the service is asked until it has said so
// once), API level 35 and later, or "persist.sys.vd.secure_mode".
bool isTarvikSecureModeEnabled(vd::ServiceAccess& access);
// The removable card is encrypted ("vold.sdcard.state" is "encrypted").
bool secureModeExternalSDCardEncryptCheck();
// The bare file name is that of a secure backup archive.
bool isSecureBackupFilePresent(const std::string& name);
