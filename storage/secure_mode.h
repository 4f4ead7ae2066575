// Whether the daemon runs in secure mode.
#pragma once

#include <string>

bool isTarvikSecureModeEnabled();
// The removable card is encrypted ("vold.sdcard.state" is "encrypted").
bool secureModeExternalSDCardEncryptCheck();
// The bare file name is that of a secure backup archive.
bool isSecureBackupFilePresent(const std::string& name);
