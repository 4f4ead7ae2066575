// The deletion walks of the "delete_logs" command.
#pragma once

// Normal mode: deletes below `folder` what `type` asks for (0 logs and
// backups, 1 logs, 2 backups); sub-folders are cleaned on a few threads.
int deleteLogFilesUnsecure(const char* folder, int type);
// Secure mode: the secure folder of `root` (logs) and its archives (backups).
int deleteLogFilesSecure(const char* root, int type);
