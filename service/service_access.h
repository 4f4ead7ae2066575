// A fresh handle on the controlling service for one operation.
#pragma once

#include "service/Ivd_service.h"

namespace vd {

// The service, or null after printing "Failed to obtain a handle on
// vd_service".
android::sp<Ivd_service> serviceOrLog();

}  // namespace vd
