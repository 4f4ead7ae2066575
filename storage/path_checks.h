// Checks on paths that come from outside the daemon (the controlling
// service, tools, configuration documents).
#pragma once

#include <string>

namespace vd {

// True when some component of `path` is "..", so the path could leave the
// folder it names.
bool hasParentComponent(const std::string& path);

}  // namespace vd
