// Operations that read or change the service's own records: the daemon's
// status as last reported, the history, and the device profile.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Result: "state" (0, 1, 2 or null), "polling", "versions", "storage",
// "notifications", "modules" (name, version, enabled, settings in document
// order, and "entries" with each setting's type, choices and range),
// "statuses", "config_errors", "queue", "profile".
OpResult statusOp(OpContext& ctx);
// Request: "limit" (default 50). Result: "entries", oldest first.
OpResult historyOp(OpContext& ctx);
// Request: "key" and "value", both optional. Result: "profile" (every key),
// or "key" and "value".
OpResult profileOp(OpContext& ctx);

}  // namespace vdservice
