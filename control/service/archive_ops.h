// Bug reports and backups: requested through the daemon's request
// properties, answered by the status the daemon reports when it is done.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Result: "status", "result", "code", "device_path", "host_path".
OpResult bugreportOp(OpContext& ctx);
// Refused outside secure mode and without a usable password file.
// Result: "status", "result", "device_path", "host_path".
OpResult backupOp(OpContext& ctx);

}  // namespace vdservice
