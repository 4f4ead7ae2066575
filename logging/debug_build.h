// Whether the device lets the daemon say more.
#pragma once

// The debug flag is set or the build is debuggable ("ro.debuggable" "1").
bool isDebugBuildorDebugEnabled();
