// Cutting texts at markers and limits.
#pragma once

#include <string>

std::string substrNthPlace(std::string text, std::string delimiter, int n);
std::string truncateFromSubstring(const std::string& text, const std::string& marker);
std::string truncateFilter(const std::string& filter, unsigned long limit);
