// The device log, as the logcat tool shows it, streamed to the client.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Request: "filters" (filterspecs such as "vestrad:D", "*:S"), "follow"
// (keep sending lines as they are appended, until the client leaves),
// "tail" (begin with only the last so many lines that pass the filters).
// Streams {"lines": [...]} messages; the result holds "count".
OpResult logOp(OpContext& ctx);

}  // namespace vdservice
