// Waiting at boot until internal storage is usable.
#pragma once

#include <string>

// Creates `path` (with its parents), up to 40 attempts with a 5-second pause
// after each failed creation. On an early boot (boot count 0 or 1) it also
// waits, within the same attempts, for "/mnt/product/enterprise". 0 when the
// folder is usable, 1 after all attempts failed.
int duringBootCheckFileSystemAvailability(std::string path);
