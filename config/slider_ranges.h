// Limits of numeric settings.
#pragma once

#include <string>

int returnValidSliderValue(const std::string& moduleName, const std::string& settingName,
                           int value);

struct SliderLimits {
    int minimum = 0;
    int maximum = 0;
    int defaultValue = 0;
    int step = 1;
};
// The limits of a numeric setting; false when the table has none.
bool findSliderLimits(const std::string& moduleName, const std::string& settingName,
                      SliderLimits& limits);

int processSliderValue(int value, const std::string& minimum, const std::string& maximum,
                       const std::string& defaultValue, const std::string& step);
