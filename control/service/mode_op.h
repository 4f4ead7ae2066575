// Secure mode switched on or off from the controlling side, with what the
// daemon's clean-up of the other mode removed.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Parameters: "secure" (true or false; without it the mode is only told).
// Sets "persist.sys.vd.secure_mode" and, while the daemon polls, has it
// apply its configuration, which moves its folders and removes the other
// mode's files (switched off: every SecureBackup_*.zip and the secure
// folder). Result: "secure", "forced" (the API level or the work profile
// keeps it on), "changed", "removed" (as delete-logs'), "configuration".
OpResult secureModeOp(OpContext& ctx);

}  // namespace vdservice
