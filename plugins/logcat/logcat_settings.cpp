#include "logcat_settings.h"

#include <string.h>

#include "support/settings.h"

namespace vdlogcat {

const char kFilter[] = "Main log filter";
const char kInterval[] = "Main log interval (sec)";
const char kFileCount[] = "Main log file count";
const char kFileSize[] = "Main log file size (MB)";
const char kLogPath[] = "Log Path";

namespace {

using vdplugin::FolderSetting;
using vdplugin::IntSetting;

const char kDefaultFilter[] = "*:V";

// The numbers keep to the limits the daemon holds for these names.
const IntSetting kIntervalSetting = {kInterval, "30", 1, 120};
const IntSetting kFileCountSetting = {kFileCount, "2", 1, 20};
const IntSetting kFileSizeSetting = {kFileSize, "5", 5, 50};
const IntSetting* const kIntSettings[] = {&kIntervalSetting, &kFileCountSetting, &kFileSizeSetting};
// The daemon moves this to the module's folder on the storage root in force.
const FolderSetting kLogPathSetting = {kLogPath, "/sdcard/Tarvik/"};

// The last colon has to be the second to last character: in "*:S" it is at 1 and 1 + 2 equals the
// size 3. Searching from the end lets a tag hold colons itself, as in "a:b:D", and ":D" is refused
// for its empty tag.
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
        vdplugin::declare(module, config, *setting);
    vdplugin::declare(module, config, kLogPathSetting);
}

// Runs of separators yield no empty words, so "a:D,, b:I" gives two specs. Text without a word
// succeeds with an empty list.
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
    // Handed over only here, so a refused filter leaves the caller's list as it was.
    specs = words;
    return true;
}

Settings readSettings(const Module::moduleConfig& config) {
    Settings settings;
    const char* filter = vdplugin::valueOf(config, kFilter, "string");
    if (filter == nullptr || !parseFilter(filter, settings.filter))
        parseFilter(kDefaultFilter, settings.filter);
    settings.intervalSeconds = vdplugin::intOrDefault(config, kIntervalSetting);
    settings.fileCount = vdplugin::intOrDefault(config, kFileCountSetting);
    settings.fileSizeMb = vdplugin::intOrDefault(config, kFileSizeSetting);
    settings.folder = vdplugin::folderOrDefault(config, kLogPathSetting);
    return settings;
}

void checkSettings(Module::moduleConfig& config, vdplugin::AcceptedValues& accepted,
                   std::vector<std::string>& problems) {
    std::vector<std::string> specs;
    const char* filter = vdplugin::valueOf(config, kFilter, "string");
    vdplugin::judge(config, kFilter, "string", filter == nullptr || parseFilter(filter, specs),
                    "not a logcat filter: give TAG:P words (P one of V D I W E F S), separated "
                    "by blanks or commas",
                    kDefaultFilter, accepted, problems);
    for (const IntSetting* setting : kIntSettings)
        vdplugin::check(config, *setting, accepted, problems);
    vdplugin::check(config, kLogPathSetting, accepted, problems);
}

}  // namespace vdlogcat
