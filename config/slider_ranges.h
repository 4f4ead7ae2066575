// Limits of numeric settings.
#pragma once

#include <string>

int returnValidSliderValue(const std::string& moduleName, const std::string& settingName,
                           int value);
int processSliderValue(int value, const std::string& minimum, const std::string& maximum,
                       const std::string& defaultValue, const std::string& step);
