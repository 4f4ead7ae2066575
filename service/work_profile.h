// Service-backed helpers around work-profile deployment.
#pragma once

#include <string>

// isUserValidToDeploy of the service; -1 without it. Callers count any
// non-zero value as permission.
int isPermissionGrantedToDeployConfig();
// "/mnt/user/U/emulated/U/Tarvik/", or empty.
std::string getCopeModeWorkProfilePath();
void updateValidUserStatus(bool valid);

// The process-wide valid-user flag reported after each watcher event; starts
// false and nothing sets it.
extern bool validUserFlag;
