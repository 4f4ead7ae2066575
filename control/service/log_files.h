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

struct RefusedFolder {
    std::string folder;
    std::string error;
};

// Every regular file below `folders` (at most `limit` files; `truncated`
// says when there were more), sorted by path. Each folder is opened as the
// daemon opens its own: the links of the storage root are followed, no link
// below it, so a listed folder that is a link itself is not walked (it is
// named in `refused`, when given); below, folders are opened and entries
// looked at through their parent's descriptor, links passed over.
std::vector<LogFile> walkFolders(const std::vector<std::string>& folders, size_t limit,
                                 bool& truncated, std::vector<RefusedFolder>* refused = nullptr);

// The module a file belongs to: the one whose folder is the deepest that
// holds it. Where several modules share that folder, or the folder is the
// daemon's own, the module whose short name ("logcat" for "LogcatModule")
// begins the file name; empty when none does.
std::string owningModule(const std::string& path, const std::string& daemonFolder,
                         const std::vector<ModuleFolder>& modules);

// Opens the regular file `devicePath` read-only when it lies inside one of
// `folders` without "." or ".." parts or empty parts, reached as walkFolders
// reaches it: no link at the listed folder or below it, and the file opened
// through its folder's descriptor. The descriptor, or -1 with `error`.
int openListedFile(const std::string& devicePath, const std::vector<std::string>& folders,
                   std::string& error);

}  // namespace vdservice
