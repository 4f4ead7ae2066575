// OneTouch mode: prepared logging profiles.
#pragma once

#include <stddef.h>

#include <string>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

bool isZqOneTouchModeEnabled();
int getOneTouchModFromProp();
void createOneTouchKeyValue();
std::string returnOneTouchModuleKey(int index);
std::string copyOneTouchConfigFilePath() EXCLUDES(configFileMutex);
bool isNumberInRange(int n, int lo, int hi);

// Records in the profile key table (exposed for testing).
size_t oneTouchKeyCount();
