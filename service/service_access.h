// The one way the daemon reaches the controlling service.
#pragma once

#include <functional>

#include "service/Ivd_service.h"

namespace vd {

// What most callers print when the service cannot be reached.
constexpr char kNoServiceLine[] = "Failed to obtain a handle on vd_service";

// A fresh handle on the service for one operation (Ivd_service::getInterface).
// When the service cannot be reached, prints the caller's `failureLine` at
// error priority (nothing for null) and returns null. While the service stays
// away, a thread prints the line once and then at most once a minute a
// summary ("... N more times"); the first handle after an absence is
// announced (service/service_absence.h).
android::sp<Ivd_service> serviceOrLog(const char* failureLine = kNoServiceLine);

// Whether the calling thread's last serviceOrLog printed a line, for callers
// with more lines of their own.
bool serviceFailureShown();

namespace testing {
// Replaces the lookup behind serviceOrLog; an empty function restores
// Ivd_service::getInterface (exposed for testing).
void setServiceLookup(std::function<android::sp<Ivd_service>()> lookup);
}  // namespace testing

}  // namespace vd
