// Service-backed helpers around work-profile deployment.
#pragma once

#include <string>

#include "service/service_access.h"

// isUserValidToDeploy of the service; -1 without it. Callers count any
// non-zero value as permission.
int isPermissionGrantedToDeployConfig(vd::ServiceAccess& access);
// "/mnt/user/U/emulated/U/Tarvik/", or empty.
std::string getCopeModeWorkProfilePath(vd::ServiceAccess& access);
void updateValidUserStatus(vd::ServiceAccess& access, bool valid);

// The valid-user flag reported after each watcher event: nothing ever sets
// it, so it stays false.
constexpr bool validUserFlag = false;
