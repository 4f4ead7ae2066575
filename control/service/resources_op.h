// The resource samples a plug-in ("ResourceModule") writes as JSON Lines into
// its log folder ("resource.jsonl", then "resource.jsonl.1" ... as it
// rotates), read from the newest end.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "control/common/json_lines.h"
#include "control/service/op_context.h"

namespace vdservice {

// Request: "since_ms" (default: an hour ago). Result: "installed" (the
// daemon's document has the module), "enabled", "folder", "interval_s",
// "samples" [{"epoch_ms", "cpu_pct", "memory_pct", "load_1m", "load_5m",
// "load_15m"}] oldest first, each after "since_ms", and "latest" (the newest
// whole sample, or null).
OpResult resourcesOp(OpContext& ctx);

// The samples taken after `sinceMs` in the files at these device paths
// (newest file first), oldest first; at most `limit` of the newest. Exposed
// for testing.
std::vector<vdcontrol::Json> readSamples(const std::vector<std::string>& devicePaths,
                                         int64_t sinceMs, size_t limit);

}  // namespace vdservice
