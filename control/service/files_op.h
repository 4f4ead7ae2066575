// The log files below the storage root, and the disk use of each module.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "control/service/log_files.h"
#include "control/service/op_context.h"

namespace vdservice {

// Result: "storage_root", "folders" (those listed), "files" [{"path",
// "size", "mtime_ms", "module"}] sorted by path, "use" [{"module", "bytes",
// "files"}] in document order, "other" {"bytes", "files"} (files of no
// module), "total_bytes", "truncated" (more files than are listed),
// "refused" [{"folder", "error"}] (listed folders not walked: a link).
OpResult filesOp(OpContext& ctx);

// The folders filesOp lists for the daemon's last document: a download is
// allowed below them only.
std::vector<std::string> downloadFolders(const DaemonView& view);

// The daemon's archives (bug reports, secure backups) in the normal-mode
// folder of the storage root when filesOp does not list that folder (in
// secure mode): finished archives only, by their names.
std::vector<LogFile> archiveFiles();

// Opens a file a person may download: a listed one, or an archive of
// archiveFiles(). The descriptor, or -1 with `error`.
int openDownload(const std::string& devicePath, const DaemonView& view, std::string& error);

// The files a deletion or a change of mode may remove: those below both mode
// folders of the storage root and below the module folders, by path.
struct FileSnapshot {
    std::map<std::string, LogFile> files;
};
FileSnapshot snapshotFiles(const DaemonView& view);
// The files of `before` that are gone from `after` (or begun anew: another
// file of that name; config.json is only ever replaced), per folder in path order: [{"folder",
// "files", "bytes", "names" (the first 20)}].
json_t* removedFiles(const FileSnapshot& before, const FileSnapshot& after);

}  // namespace vdservice
