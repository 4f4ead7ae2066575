#include "plugins/logcat/logcat_settings.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace vdlogcat {

const char kFilter[] = "Main log filter";
const char kInterval[] = "Main log interval (sec)";
const char kFileCount[] = "Main log file count";
const char kFileSize[] = "Main log file size (MB)";
const char kLogPath[] = "Log Path";

namespace {

const char kDefaultFilter[] = "*:V";
// The daemon moves this to the module's folder on the storage root in force.
const char kDefaultLogPath[] = "/sdcard/Tarvik/";

// The numbers keep to the limits the daemon holds for these names.
struct IntSetting {
    const char* name;
    const char* defaultValue;
    int minimum;
    int maximum;
};
const IntSetting kIntervalSetting = {kInterval, "30", 1, 120};
const IntSetting kFileCountSetting = {kFileCount, "2", 1, 20};
const IntSetting kFileSizeSetting = {kFileSize, "5", 5, 50};
const IntSetting* const kIntSettings[] = {&kIntervalSetting, &kFileCountSetting, &kFileSizeSetting};

// The current value of the first entry with `name` and `type`; null when none.
const char* valueOf(const Module::moduleConfig& config, const char* name, const char* type) {
    for (const auto& entry : config.configs) {
        if (entry.name != nullptr && entry.type != nullptr && strcmp(entry.name, name) == 0 &&
            strcmp(entry.type, type) == 0) {
            return entry.currentValue;
        }
    }
    return nullptr;
}

bool parseInt(const char* text, const IntSetting& setting, int& value) {
    if (text == nullptr || text[0] == '\0' ||
        !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    errno = 0;
    char* end = nullptr;
    long number = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || number < setting.minimum || number > setting.maximum)
        return false;
    value = static_cast<int>(number);
    return true;
}

int intOrDefault(const Module::moduleConfig& config, const IntSetting& setting) {
    int value = 0;
    if (!parseInt(valueOf(config, setting.name, "int"), setting, value))
        value = atoi(setting.defaultValue);
    return value;
}

bool isSpec(const std::string& word) {
    // TAG:P; a word starting with "-" would be taken for an option.
    size_t colon = word.rfind(':');
    return colon != std::string::npos && colon > 0 && colon + 2 == word.size() && word[0] != '-' &&
           strchr("VDIWEFS", word[colon + 1]) != nullptr;
}

}  // namespace

void declareSettings(Module& module, Module::moduleConfig& config) {
    module.addConfigString(config, kFilter, kDefaultFilter);
    for (const IntSetting* setting : kIntSettings)
        module.addConfigInt(config, setting->name, setting->defaultValue);
    module.addConfigString(config, kLogPath, kDefaultLogPath);
}

bool parseFilter(const std::string& text, std::vector<std::string>& specs) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of(" \t\n,", at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at) {
            std::string word = text.substr(at, end - at);
            if (!isSpec(word))
                return false;
            words.push_back(word);
        }
        at = end + 1;
    }
    specs = words;
    return true;
}

bool relativeFolder(const std::string& logPath, std::string& folder) {
    if (logPath.empty() || logPath[0] != '/')
        return false;
    size_t at = 0;
    while (at < logPath.size()) {
        size_t end = logPath.find('/', at);
        if (end == std::string::npos)
            end = logPath.size();
        if (logPath.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    size_t first = logPath.find_first_not_of('/');
    std::string relative = first == std::string::npos ? "" : logPath.substr(first);
    if (!relative.empty() && relative.back() != '/')
        relative += '/';
    folder = relative;
    return true;
}

Settings readSettings(const Module::moduleConfig& config) {
    Settings settings;
    const char* filter = valueOf(config, kFilter, "string");
    if (filter == nullptr || !parseFilter(filter, settings.filter))
        parseFilter(kDefaultFilter, settings.filter);
    settings.intervalSeconds = intOrDefault(config, kIntervalSetting);
    settings.fileCount = intOrDefault(config, kFileCountSetting);
    settings.fileSizeMb = intOrDefault(config, kFileSizeSetting);
    const char* logPath = valueOf(config, kLogPath, "string");
    if (logPath == nullptr || !relativeFolder(logPath, settings.folder))
        relativeFolder(kDefaultLogPath, settings.folder);
    return settings;
}

void checkSettings(const Module::moduleConfig& config, std::vector<std::string>& problems) {
    std::vector<std::string> specs;
    const char* filter = valueOf(config, kFilter, "string");
    if (filter != nullptr && !parseFilter(filter, specs)) {
        problems.push_back(kFilter);
        problems.push_back(
                "not a logcat filter: give TAG:P words (P one of V D I W E F S), "
                "separated by blanks or commas");
    }
    for (const IntSetting* setting : kIntSettings) {
        const char* text = valueOf(config, setting->name, "int");
        int value = 0;
        if (text != nullptr && !parseInt(text, *setting, value)) {
            problems.push_back(setting->name);
            problems.push_back("must be a whole number from " + std::to_string(setting->minimum) +
                               " to " + std::to_string(setting->maximum));
        }
    }
    std::string folder;
    const char* logPath = valueOf(config, kLogPath, "string");
    if (logPath != nullptr && !relativeFolder(logPath, folder)) {
        problems.push_back(kLogPath);
        problems.push_back("must be an absolute folder path without \"..\"");
    }
}

}  // namespace vdlogcat
