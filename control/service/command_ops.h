// Operations that hand one command to the daemon and judge what it answered:
// start, stop, reset, the refreshes, the recovery copy and log deletion.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Request: nothing. Done when the daemon reports running (start) or
// stopped (stop).
OpResult startOp(OpContext& ctx);
OpResult stopOp(OpContext& ctx);
// Request: nothing. Done when the daemon reports the reset done.
OpResult resetOp(OpContext& ctx);
// Request: nothing. Done when the daemon has carried out the command.
OpResult refreshConfigOp(OpContext& ctx);
OpResult refreshStateOp(OpContext& ctx);
OpResult refreshTimeOp(OpContext& ctx);
OpResult recoveryCopyOp(OpContext& ctx);
OpResult freshConnectOp(OpContext& ctx);
// Request: "type" 0, 1 or 2 (default: the profile's). Done when the daemon
// reports status 0.
OpResult deleteLogsOp(OpContext& ctx);

}  // namespace vdservice
