// Checks on storage roots that come from outside the daemon.
#pragma once

#include <string>

#include "service/service_access.h"
#include "storage/path_checks.h"

namespace vd {

// The longest root the daemon keeps (a 128-byte buffer with its terminator).
constexpr size_t kMaxRootLength = 127;

// A card root the daemon may use: it fits, and it stays below its folder.
bool isAcceptableCardRoot(const std::string& root);

}  // namespace vd

// The card root the service names; "/sdcard/" without the service, without a
// card or for a root that climbs out of its folder.
std::string getSDCARD_path(vd::ServiceAccess& access);
