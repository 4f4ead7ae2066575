// Whether the device is organisation-owned with a work profile.
#pragma once

#include "service/service_access.h"

// Asks the controlling service; false when it cannot be reached.
bool isDeviceInCopeMode(vd::ServiceAccess& access);
