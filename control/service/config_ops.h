// Operations on the configuration the daemon holds: read it, send a whole
// document, change one value. A change is judged by what the daemon answers
// while it applies it: its problem reports, the document it sends back, and
// the restart of the changed modules.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Request: nothing. Result: "text" (the document as the daemon sent it)
// and "document" (the same, as an object).
OpResult configGetOp(OpContext& ctx);
// Request: "document", a text or an object of the daemon's shape.
OpResult configSetOp(OpContext& ctx);
// Request: "module", "setting", "value" (for a list, its index or choice).
OpResult setValueOp(OpContext& ctx);

}  // namespace vdservice
