// vdctl tour: a short scripted walk through the daemon's main operations.
#pragma once

#include "control/vdctl/args.h"

namespace vdctl {

// Status, start, a changed setting with its module's restart, a bug report,
// the setting put back, stop. Stops at the first step that fails.
int runTour(const Args& args);

}  // namespace vdctl
