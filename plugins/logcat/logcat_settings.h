// The settings of the logcat module: their declaration, the values a capture
// runs with, and the checks that configVal reports.
#pragma once

#include <string>
#include <vector>

#include "Module"
#include "support/settings.h"

namespace vdlogcat {

extern const char kFilter[];
extern const char kInterval[];
extern const char kFileCount[];
extern const char kFileSize[];
extern const char kLogPath[];

// What a capture runs with. Every value is usable: one that is not is
// replaced by its declared default.
struct Settings {
    std::vector<std::string> filter;  // logcat filterspecs, e.g. "vestrad:D", "*:S"
    int intervalSeconds;              // how long written lines may stay unsynced
    int fileCount;                    // files kept, the current one included
    int fileSizeMb;                   // largest size of one file
    std::string folder;               // "Log Path" relative to the device root, ending in "/"
};

// Declares the settings with their defaults on the host's record.
void declareSettings(Module& module, Module::moduleConfig& config);

// The values of `config`, each unusable one replaced by its default.
Settings readSettings(const Module::moduleConfig& config);

// Refuses every value that cannot be used: it gets back the value last
// accepted (or its default), and a (setting name, message) pair is appended.
void checkSettings(Module::moduleConfig& config, vdplugin::AcceptedValues& accepted,
                   std::vector<std::string>& problems);

// Splits a filter at blanks and commas into filterspecs TAG:P (P one of
// V D I W E F S). False when a word is not one, or could be read as an
// option of the tool.
bool parseFilter(const std::string& text, std::vector<std::string>& specs);

}  // namespace vdlogcat
