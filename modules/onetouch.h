// OneTouch mode: prepared logging profiles.
#pragma once

#include <string>

bool isZqOneTouchModeEnabled();
int getOneTouchModFromProp();
void createOneTouchKeyValue();
std::string returnOneTouchModuleKey(int index);
std::string copyOneTouchConfigFilePath();
bool isNumberInRange(int n, int lo, int hi);
// Strips spaces, tabs and line feeds at both ends.
std::string trim(const std::string& text);
