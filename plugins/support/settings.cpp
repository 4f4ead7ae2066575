/*
 * Looks up a plug-in's settings by name and type in the module's configuration and turns their
 * texts into numbers and folders. The check functions and the OrDefault functions use the same
 * lookup and the same parsing, so a value that is reported is also one that is replaced by its
 * default. A missing value is replaced but not reported.
 */
#include "settings.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "folder.h"

namespace vdplugin {

// Both texts must match, so an entry with the right name but another type is passed over. The text
// is not copied here.
const char* valueOf(const Module::moduleConfig& config, const char* name, const char* type) {
    for (const auto& entry : config.configs) {
        if (entry.name != nullptr && entry.type != nullptr && strcmp(entry.name, name) == 0 &&
            strcmp(entry.type, type) == 0) {
            return entry.currentValue;
        }
    }
    return nullptr;
}

void declare(Module& module, Module::moduleConfig& config, const IntSetting& setting) {
    module.addConfigInt(config, setting.name, setting.defaultValue);
}

void declare(Module& module, Module::moduleConfig& config, const FolderSetting& setting) {
    module.addConfigString(config, setting.name, setting.defaultValue);
}

bool parseInt(const char* text, const IntSetting& setting, int& value) {
    // strtol would skip leading blanks and take a plus sign, so " 5" and "+5" are refused here
    // first.
    if (text == nullptr || text[0] == '\0' ||
        !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise count.
    errno = 0;
    char* end = nullptr;
    long number = strtol(text, &end, 10);
    // "12x" stops at the x and a lone "-" at its start, so both fail. The limits are compared as
    // long, before the cast could cut the number.
    if (errno != 0 || *end != '\0' || number < setting.minimum || number > setting.maximum)
        return false;
    value = static_cast<int>(number);
    return true;
}

int intOrDefault(const Module::moduleConfig& config, const IntSetting& setting) {
    int value = 0;
    // The default is not held against the limits, so it must lie within them.
    if (!parseInt(valueOf(config, setting.name, "int"), setting, value))
        value = atoi(setting.defaultValue);
    return value;
}

std::string folderOrDefault(const Module::moduleConfig& config, const FolderSetting& setting) {
    std::string folder;
    const char* value = valueOf(config, setting.name, "string");
    if (value == nullptr || !relativeFolder(value, folder))
        relativeFolder(setting.defaultValue, folder);
    return folder;
}

void check(const Module::moduleConfig& config, const IntSetting& setting,
           std::vector<std::string>& problems) {
    const char* text = valueOf(config, setting.name, "int");
    int value = 0;
    if (text != nullptr && !parseInt(text, setting, value)) {
        problems.push_back(setting.name);
        problems.push_back("must be a whole number from " + std::to_string(setting.minimum) +
                           " to " + std::to_string(setting.maximum));
    }
}

void check(const Module::moduleConfig& config, const FolderSetting& setting,
           std::vector<std::string>& problems) {
    std::string folder;
    const char* value = valueOf(config, setting.name, "string");
    if (value != nullptr && !relativeFolder(value, folder)) {
        problems.push_back(setting.name);
        problems.push_back("must be an absolute folder path without \"..\"");
    }
}

}  // namespace vdplugin
