// The log files below the storage root, and the disk use of each module.
#pragma once

#include <string>
#include <vector>

#include "control/service/op_context.h"

namespace vdservice {

// Result: "storage_root", "folders" (those listed), "files" [{"path",
// "size", "mtime_ms", "module"}] sorted by path, "use" [{"module", "bytes",
// "files"}] in document order, "other" {"bytes", "files"} (files of no
// module), "total_bytes", "truncated" (more files than are listed).
OpResult filesOp(OpContext& ctx);

// The folders filesOp lists for the daemon's last document: a download is
// allowed below them only.
std::vector<std::string> downloadFolders(const DaemonView& view);

}  // namespace vdservice
