// System properties as the daemon reads and writes them.
#pragma once

#include "host/properties.h"

// Reads a property into `value` (PROPERTY_VALUE_MAX bytes); note the order.
int getprop(char* value, const char* key, const char* defaultValue);
int setprop(const char* key, const char* value);
// "ro.build.project" is "Pellor".
bool isDevicePellor();
