// Removing whole folders and secure archives.
#pragma once

// Removes everything below `folder` and the folder itself; links are removed,
// not followed. The sum of the removals' results.
int remove_all(const char* folder);
// Removes the "SecureBackup" archives directly in `folder`.
int deleteSecureBackup(const char* folder);
