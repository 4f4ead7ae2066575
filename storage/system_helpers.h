// Small stateless helpers shared by the whole daemon.
#pragma once

#include <string>

#include "host/properties.h"

// Reads a property into `value` (PROPERTY_VALUE_MAX bytes); note the order.
int getprop(char* value, const char* key, const char* defaultValue);
int setprop(const char* key, const char* value);

// Runs a shell command and returns the decimal number it prints.
int ExecuteCommand(const char* command);

// The whole file as a zero-terminated array (free with delete[]), or null.
char* fileReader(const char* path);

bool isDebugBuildorDebugEnabled();
bool isDevicePellor();
// Asks the controlling service; false when it cannot be reached.
bool isDeviceInCopeMode();
// True when the file can be opened for reading.
bool isFileExists(const std::string& path);

std::string substrNthPlace(std::string text, std::string delimiter, int n);
std::string truncateFromSubstring(const std::string& text, const std::string& marker);
std::string truncateFilter(const std::string& filter, unsigned long limit);

bool copyFile(const std::string& source, const std::string& destination, std::string& error);
bool copyFileOfStream(const std::string& source, const std::string& destination,
                      std::string& error);
