// What a killed run leaves behind: files in the making.
//
// The daemon writes every file it replaces, copies or archives under a
// temporary name beside it and renames it only when whole (host/safe_files.h).
// A run killed in between leaves that temporary file; the next run removes
// it from the folders it writes before it writes anything there again.
#pragma once

#include <string>
#include <vector>

// The folders below the storage roots into which the daemon writes: the
// normal and secure mode folders and their WLAN folders of internal storage,
// of `root` and of every card below "/storage/", and the Tarvik folders of
// the work profiles below "/mnt/user/". Device paths ending in "/".
std::vector<std::string> foldersWrittenWhole(const std::string& root);

// Removes every file in the making directly inside each of `folders`, and
// every archive with a backup's name that lacks the end record of a ZIP file
// (one an older daemon wrote in place), one log line per file. No link is followed below a storage
// root (a link of such a name is removed itself); a missing folder is skipped. Returns the number
// of entries that could not be removed.
int removeUnfinishedFiles(const std::vector<std::string>& folders);
