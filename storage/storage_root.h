// Choice of the storage root.
#pragma once

#include <string>

// The storage root, always ending in "/". Returned as an owned copy, so
// concurrent callers never see a half-written root.
std::string getDefaultDirectory();

// Logging is restricted to internal storage ("persist.sys.vd.internal_sd");
// then the remembered root becomes "/sdcard/".
bool isInternalSDcardLoggingEnabled();
