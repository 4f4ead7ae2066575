// Operations on the configuration the daemon holds: read it, send a whole
// document, change one value. A change is judged by what the daemon answers
// while it applies it: its problem reports, the document it sends back, and
// the restart of the changed modules. Changes take their turn one after
// another (see change_turns.h), each on the document the daemon holds then.
// A change of named settings is made again on the daemon's newest document
// when the daemon fetches it, so that a document the daemon sent by itself
// in between (a file edit it loaded) is not undone.
#pragma once

#include "control/service/op_context.h"

namespace vdservice {

// Request: nothing. Result: "text" (the document as the daemon sent it)
// and "document" (the same, as an object).
OpResult configGetOp(OpContext& ctx);
// Request: "document", a text or an object of the daemon's shape, which
// replaces the daemon's whole document; with "base", the document it was
// edited from, only the settings it changes from "base" are changed.
OpResult configSetOp(OpContext& ctx);
// Request: "module", "setting", "value" (for a list, its index or choice).
OpResult setValueOp(OpContext& ctx);

// Makes the daemon apply its configuration to the device as it is now: it
// refreshes its folders ("refresh_config"), and gets its own document back,
// so that after a change of the storage root or of secure mode it moves the
// modules' log folders and restarts the modules that log there. Result as
// for a change; "changes" are the folders that moved.
OpResult reapplyConfiguration(OpContext& ctx);

}  // namespace vdservice
