// Small stateless helpers shared by the whole daemon.
#pragma once

#include <stddef.h>

#include <string>

#include "host/properties.h"

namespace vd {
// The largest file fileReader reads: 8 MiB. A configuration document the
// daemon writes holds a few kilobytes per module (values are at most 4,095
// bytes each), so anything near this size is no document of its own.
constexpr size_t kMaxFileReaderBytes = 8u << 20;
}  // namespace vd

// Reads a property into `value` (PROPERTY_VALUE_MAX bytes); note the order.
int getprop(char* value, const char* key, const char* defaultValue);
int setprop(const char* key, const char* value);

// Runs a shell command and returns the decimal number it prints.
int ExecuteCommand(const char* command);

// The whole file as a zero-terminated array (free with delete[]), or null:
// also for anything but a regular file reached without a link, and for a
// file larger than kMaxFileReaderBytes (with an error line).
char* fileReader(const char* path);

bool isDebugBuildorDebugEnabled();
bool isDevicePellor();
// Asks the controlling service; false when it cannot be reached.
bool isDeviceInCopeMode();
// True when the file can be opened for reading, and for a link or special
// file standing there (which the readers and copies refuse); never blocks.
bool isFileExists(const std::string& path);

std::string substrNthPlace(std::string text, std::string delimiter, int n);
std::string truncateFromSubstring(const std::string& text, const std::string& marker);
std::string truncateFilter(const std::string& filter, unsigned long limit);

// Both copies take only a regular source reached without a link, and
// complete the new file beside the destination before replacing it.
bool copyFile(const std::string& source, const std::string& destination, std::string& error);
bool copyFileOfStream(const std::string& source, const std::string& destination,
                      std::string& error);
