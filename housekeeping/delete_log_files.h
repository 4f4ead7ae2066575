// The deletion walks of the "delete_logs" command.
#pragma once

// Normal mode: deletes below `folder` what `type` asks for (0 logs and
// backups, 1 logs, 2 backups); sub-folders are cleaned on a few threads.
// 0 when everything went; -1 for each log that stayed, wherever it sits,
// and -1 more when a backup stayed; -1 when `folder` cannot be opened.
int deleteLogFilesUnsecure(const char* folder, int type);
// Secure mode: the secure folder of `root` (logs) and its archives (backups).
// 0, -1 when either failed anywhere, -2 when both did.
int deleteLogFilesSecure(const char* root, int type);
