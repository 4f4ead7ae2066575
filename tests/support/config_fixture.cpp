#include "tests/support/config_fixture.h"

#include <stdlib.h>
#include <string.h>

#include "config/config_document.h"
#include "modules/config_value.h"

namespace vdtest {

TestModule::TestModule(const char* name, std::vector<Setting> settings, bool keepEnable)
    : name_(name), settings_(std::move(settings)), keepEnable_(keepEnable) {}

int TestModule::init(moduleConfig& config) {
    // Drops what the record held before init, so the module ends up with its own settings alone.
    if (!keepEnable_)
        config.configs.clear();
    // Any type other than the three named is declared as a list. A list passes on its choices but
    // not its value, so the "0" given for "Log Duration (sec)" is not used.
    for (const Setting& s : settings_) {
        if (strcmp(s.type, "int") == 0)
            addConfigInt(config, s.name, s.value);
        else if (strcmp(s.type, "string") == 0)
            addConfigString(config, s.name, s.value);
        else if (strcmp(s.type, "boolean") == 0)
            addConfigBoolean(config, s.name, s.value);
        else
            addConfigList(config, s.name, s.list);
    }
    return 0;
}

int TestModule::start(moduleConfig config) {
    ++starts;
    // Keeps the first entry's value only; an empty text can also mean that there were no entries.
    startedWith = config.configs.empty() ? "" : config.configs[0].currentValue;
    return 0;
}

int TestModule::prestop() {
    ++prestops;
    return 0;
}

int TestModule::stop() {
    ++stops;
    return 0;
}

// Counts the call, changes no setting and reports no problem.
int TestModule::configVal(moduleConfig&, std::vector<std::string>&) {
    ++configVals;
    return 0;
}

TestModule* tarvikSettings() {
    return new TestModule("Tarvik Settings",
                          {{"Enable notifications", "boolean", "true", {}},
                           {"Enable debug logs", "boolean", "false", {}},
                           {"Enable internal sdcard only", "boolean", "false", {}},
                           {"Json ver", "string", "13.0.13.0", {}}},
                          false);
}

TestModule* oneTouchModule() {
    return new TestModule(
            "OneTouchModule",
            {{"Enable Module", "boolean", "false", {}},
             {"Select Module", "int", "0", {}},
             {"Enable Log Duration", "boolean", "false", {}},
             {"Log Duration (sec)", "list", "0", {"1800", "3600", "7200", "10800", "14400"}}});
}

void installModules(ModuleTable& table, const std::vector<TestModule*>& modules) {
    // Modules live until the process ends, as in the daemon; this list is
    // never destroyed, so they stay reachable after the table is gone.
    static auto* kept = new std::vector<TestModule*>;
    kept->insert(kept->end(), modules.begin(), modules.end());
    {
        vd::LockGuard<vd::Mutex> lock(table.configMutex);
        table.records.clear();
    }
    // As the daemon does: each module declares its settings on its own
    // configuration with only the lifecycle lock held.
    LifecycleHold held(table.lifecycle);
    for (TestModule* module : modules)
        table.appendRecord(held, HostedModule(module));
    for (size_t i = 0; i < table.count(); ++i)
        table.initRecord(held, i);
}

modulePair* ConfigTest::pairLocked(const char* module) {
    for (auto& p : table_.records) {
        if (strcmp(p.config.name, module) == 0)
            return &p;
    }
    return nullptr;
}

Module::config* ConfigTest::entryLocked(const char* module, const char* setting) {
    modulePair* p = pairLocked(module);
    if (p == nullptr)
        return nullptr;
    for (auto& e : p->config.configs) {
        if (strcmp(e.name, setting) == 0)
            return &e;
    }
    return nullptr;
}

modulePair* ConfigTest::pair(const char* module) {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    return pairLocked(module);
}

Module::config* ConfigTest::entry(const char* module, const char* setting) {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    return entryLocked(module, setting);
}

std::string ConfigTest::value(const char* module, const char* setting) {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    Module::config* e = entryLocked(module, setting);
    return e != nullptr ? e->currentValue : "";
}

void ConfigTest::setValue(const char* module, const char* setting, const std::string& text) {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    Module::config* e = entryLocked(module, setting);
    if (e != nullptr)
        vd::storeValue(e->currentValue, text);
}

std::vector<int> ConfigTest::restartFlags() {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    std::vector<int> flags;
    for (auto& p : table_.records)
        flags.push_back(p.restartNeeded);
    return flags;
}

void ConfigTest::clearRestartFlags() {
    vd::LockGuard<vd::Mutex> lock(table_.configMutex);
    for (auto& p : table_.records)
        p.restartNeeded = 0;
}

// Gives a writable, terminated copy: "ab" becomes three chars.
std::vector<char> cText(const std::string& text) {
    std::vector<char> out(text.begin(), text.end());
    out.push_back('\0');
    return out;
}

std::string ConfigTest::document() {
    char* text = getConfig(store_);
    std::string result = text != nullptr ? text : "";
    free(text);
    return result;
}

namespace {
// Escapes quotes and backslashes only, so a"b becomes "a\"b". Control characters pass unchanged,
// and JSON does not allow them raw inside a string.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i > 0 ? ", " : "") + parts[i];
    return out;
}
}  // namespace

// The value is quoted whatever the type: an int 5 is written as "value": "5". Without choices the
// list is written as [].
std::string settingJson(const std::string& name, const std::string& type, const std::string& value,
                        const std::vector<std::string>& list) {
    std::vector<std::string> choices;
    for (const auto& c : list)
        choices.push_back(quoted(c));
    return "{\"name\": " + quoted(name) + ", \"type\": " + quoted(type) +
           ", \"value\": " + quoted(value) + ", \"list\": [" + joined(choices) + "]}";
}

// The settings must already be JSON, as settingJson returns them; only the name is quoted here.
std::string moduleJson(const std::string& name, const std::vector<std::string>& settings) {
    return quoted(name) + ": {\"settings\": [" + joined(settings) + "]}";
}

std::string documentJson(const std::vector<std::string>& modules) {
    return "{" + joined(modules) + "}";
}

// Replaces the first occurrence only; when there is none, the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace vdtest
