// System properties and the API level.
//
// On the host the store is the device folder "/dev/__properties__/": one file
// per property, named as the property, holding the value's bytes.
#pragma once

// The platform's value buffer: 91 bytes of value and the terminator.
#define PROPERTY_VALUE_MAX 92
#define PROPERTY_KEY_MAX 257

// Copies the value of `key` (or `default_value` when unset; "" for null) into
// `value`, which must hold PROPERTY_VALUE_MAX bytes. Returns its length.
int property_get(const char* key, char* value, const char* default_value);

// Replaces the value atomically. Returns 0, or -1 for a bad name, a value over
// 91 bytes or a failed write; on failure nothing changes.
int property_set(const char* key, const char* value);

// The decimal value of "ro.build.version.sdk", or -1 when unset or no number.
int android_get_device_api_level();

namespace host {
// True for 1 to 256 characters of A-Z a-z 0-9 . _ - : @, not starting with ".".
bool isValidPropertyName(const char* name);
}  // namespace host
