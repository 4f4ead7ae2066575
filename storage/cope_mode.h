// Whether the device is organisation-owned with a work profile.
#pragma once

// Asks the controlling service; false when it cannot be reached.
bool isDeviceInCopeMode();
