// Reading and checking a plug-in's settings.
//
// Numbers keep to the limits the daemon holds for their names; a value that
// cannot be used is reported by configVal and replaced by its default when a
// run starts, so a run always has usable values.
#pragma once

#include <string>
#include <vector>

#include "Module"

namespace vdplugin {

struct IntSetting {
    const char* name;
    const char* defaultValue;
    int minimum;
    int maximum;
};

// A folder setting ("Log Path"): an absolute device folder.
struct FolderSetting {
    const char* name;
    const char* defaultValue;
};

// The current value of the first entry with `name` and `type`; null when none.
const char* valueOf(const Module::moduleConfig& config, const char* name, const char* type);

void declare(Module& module, Module::moduleConfig& config, const IntSetting& setting);
void declare(Module& module, Module::moduleConfig& config, const FolderSetting& setting);

// True when `text` is a whole decimal number within the limits.
bool parseInt(const char* text, const IntSetting& setting, int& value);

// The value, or the default when it is missing or cannot be used.
int intOrDefault(const Module::moduleConfig& config, const IntSetting& setting);
// The folder relative to the working folder, ending in "/".
std::string folderOrDefault(const Module::moduleConfig& config, const FolderSetting& setting);

// Append a (setting name, message) pair when the value cannot be used.
void check(const Module::moduleConfig& config, const IntSetting& setting,
           std::vector<std::string>& problems);
void check(const Module::moduleConfig& config, const FolderSetting& setting,
           std::vector<std::string>& problems);

}  // namespace vdplugin
