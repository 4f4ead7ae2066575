// OneTouch mode: prepared logging profiles.
#pragma once

#include <string>

#include "base/thread_annotations.h"
#include "service/service_access.h"

bool isZqOneTouchModeEnabled();
int getOneTouchModFromProp();
// The key of profile `index` (1 to 22), "default" for any other index.
std::string returnOneTouchModuleKey(int index);
// Copies the chosen profile's file over the configuration file, holding
// `fileLock` (the configuration store's file lock) for the copy; returns the
// profile's path.
std::string copyOneTouchConfigFilePath(vd::ServiceAccess& access, vd::Mutex& fileLock)
        EXCLUDES(fileLock);
bool isNumberInRange(int n, int lo, int hi);
