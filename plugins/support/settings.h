// Reading and checking a plug-in's settings.
//
// Numbers keep to the limits the daemon holds for their names. A value that
// cannot be used is refused by configVal: the setting gets back the value it
// was last accepted with (or its default), and the problem says what was
// refused, why, and what was kept. A run always has usable values.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Module"
#include "thread_annotations.h"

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

// The last value each setting was accepted with, so that a refused value can
// be put back. A module keeps one; configVal may come from several threads.
class AcceptedValues {
  public:
    void accept(const std::string& name, const std::string& value) EXCLUDES(mutex_);
    // The value last accepted for `name`, or `fallback` when there was none.
    std::string lastOr(const std::string& name, const std::string& fallback) const EXCLUDES(mutex_);

  private:
    mutable Mutex mutex_;
    std::map<std::string, std::string> values_ GUARDED_BY(mutex_);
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

// Accepts the value of `name` (of `type`) when `usable`; otherwise puts back
// the value last accepted (or `fallback`) and appends the pair (name,
// "REASON: \"VALUE\" refused, \"KEPT\" kept").
void judge(Module::moduleConfig& config, const char* name, const char* type, bool usable,
           const std::string& reason, const char* fallback, AcceptedValues& accepted,
           std::vector<std::string>& problems);

// judge() for a number and a folder setting.
void check(Module::moduleConfig& config, const IntSetting& setting, AcceptedValues& accepted,
           std::vector<std::string>& problems);
void check(Module::moduleConfig& config, const FolderSetting& setting, AcceptedValues& accepted,
           std::vector<std::string>& problems);

}  // namespace vdplugin
