// The log files a person may look at and download: everything below the
// daemon's folder on the storage root and below each module's log folder on
// that root, walked without following links.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "control/common/config_document.h"

namespace vdservice {

struct ModuleFolder {
    std::string module;
    std::string folder;  // a device path ending in "/"
};

// Each module's "Log Path" or "Storage Directory" (letter case ignored), in
// document order.
std::vector<ModuleFolder> moduleFolders(const vdcontrol::Document& document);

// The folders that are listed: the daemon's folder in the current mode, and
// each module folder below the storage root that is not inside it already.
std::vector<std::string> listedFolders(const std::string& storageRoot,
                                       const std::string& daemonFolder,
                                       const std::vector<ModuleFolder>& modules);

struct LogFile {
    std::string path;  // device path
    int64_t size = 0;
    int64_t mtimeMs = 0;
    uint64_t inode = 0;
    std::string module;  // the module it belongs to; empty when none
};

// Every regular file below `folders` (no links, at most `limit` files;
// `truncated` says when there were more), sorted by path.
std::vector<LogFile> walkFolders(const std::vector<std::string>& folders, size_t limit,
                                 bool& truncated);

// The module a file belongs to: the one whose folder is the deepest that
// holds it. Where several modules share that folder, or the folder is the
// daemon's own, the module whose short name ("logcat" for "LogcatModule")
// begins the file name; empty when none does.
std::string owningModule(const std::string& path, const std::string& daemonFolder,
                         const std::vector<ModuleFolder>& modules);

// True when `devicePath` names a file inside one of `folders` without "."
// or ".." parts, empty parts or links on the way. Opens it read-only and
// refuses anything but a regular file: the descriptor, or -1 with `error`.
int openListedFile(const std::string& devicePath, const std::vector<std::string>& folders,
                   std::string& error);

}  // namespace vdservice
