// A fixture plug-in for the tests: it records every call it receives and can
// be scripted through a file in the device root.
//
// Built several times with different compile definitions:
//   FIXTURE_NAME "X"        module name (else taken from the library's file
//                           name: lib_vd_<name>.so, so one build can be
//                           copied under many names)
//   FIXTURE_VERSION "V"     getVersion text (default "13.0.2.0")
//   FIXTURE_SHOULD_LOAD n   shouldLoad result (default 0)
//   FIXTURE_NO_GET_MODULE   exports no getModule
//   FIXTURE_NULL_MODULE     getModule returns null
//
// Paths are relative: the daemon's (and a unit test's) working directory is
// the device root.
//
// Call log "data/fixture_calls.log": one line per call, written with a single
// O_APPEND write: "<module> <operation>[ <details>]". init, start and
// configVal list the entries they receive as "name:type=value" joined by
// " | ".
//
// Script "data/fixture_script": lines "<module or *> <key> [argument]", read
// on every call:
//   shouldLoad N            overrides the shouldLoad result
//   version TEXT            overrides the version (read once, on first use)
//   logcatEOFStatus N       logcatEOFStatus result (default 0)
//   clear                   init removes every entry first
//   int|string|boolean NAME=VALUE   init declares the setting
//   list NAME=A,B,C         init declares a list setting
//   problem NAME=MESSAGE    configVal appends the pair
//   unpaired TEXT           configVal appends one string (an odd count)
//   correct NAME=VALUE      configVal sets the current value of NAME
//   add NAME=VALUE          configVal declares the string setting NAME when
//                           it is missing
//   hang OPERATION          OPERATION (getModule, init, start, stop, ...)
//                           never returns
//   keep                    init keeps the address of its configuration;
//                           configVal then logs "kept same <the entries it
//                           holds>", or "kept moved" when it is given
//                           another record than init was; start logs the
//                           same once configVal saw the record kept
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Module"

#ifndef FIXTURE_VERSION
#define FIXTURE_VERSION "13.0.2.0"
#endif
#ifndef FIXTURE_SHOULD_LOAD
#define FIXTURE_SHOULD_LOAD 0
#endif

namespace {

constexpr char kCallLog[] = "data/fixture_calls.log";
constexpr char kScript[] = "data/fixture_script";

std::mutex gMutex;
// The configuration init was given, when the script says "keep".
Module::moduleConfig* gKept = nullptr;
// Texts handed to the host must outlive the entries that point at them.
std::deque<std::string> gTexts;

const char* keepText(const std::string& text) {
    std::lock_guard<std::mutex> lock(gMutex);
    gTexts.push_back(text);
    return gTexts.back().c_str();
}

#ifndef FIXTURE_NAME
std::string nameFromFile() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&nameFromFile), &info) == 0 || info.dli_fname == nullptr)
        return "FixtureModule";
    std::string file = info.dli_fname;
    file = file.substr(file.rfind('/') + 1);
    if (file.compare(0, 7, "lib_vd_") == 0)
        file = file.substr(7);
    return file.substr(0, file.find('.'));
}
#endif

const std::string& moduleName() {
#ifdef FIXTURE_NAME
    static const std::string name = FIXTURE_NAME;
#else
    static const std::string name = nameFromFile();
#endif
    return name;
}

void record(const std::string& operation, const std::string& details = "") {
    std::string line = moduleName() + " " + operation;
    if (!details.empty())
        line += " " + details;
    for (char& c : line) {
        if (c == '\n')
            c = ' ';
    }
    line += "\n";
    mkdir("data", 0777);
    int fd = open(kCallLog, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

struct Command {
    std::string key;
    std::string argument;
};

// The script lines meant for this module, in file order.
std::vector<Command> script() {
    std::vector<Command> commands;
    std::ifstream in(kScript);
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        std::string target = line.substr(0, space);
        if (target != "*" && target != moduleName())
            continue;
        std::string rest = line.substr(space + 1);
        size_t keyEnd = rest.find(' ');
        Command command;
        command.key = rest.substr(0, keyEnd);
        if (keyEnd != std::string::npos)
            command.argument = rest.substr(keyEnd + 1);
        commands.push_back(command);
    }
    return commands;
}

// The last value scripted for `key`, or `fallback`.
std::string scripted(const char* key, const std::string& fallback) {
    std::string value = fallback;
    for (const Command& command : script()) {
        if (command.key == key)
            value = command.argument;
    }
    return value;
}

int number(const std::string& text) {
    return static_cast<int>(strtol(text.c_str(), nullptr, 10));
}

void splitPair(const std::string& text, std::string& name, std::string& value) {
    size_t eq = text.find('=');
    name = text.substr(0, eq);
    value = eq == std::string::npos ? "" : text.substr(eq + 1);
}

std::string describe(const Module::moduleConfig& config) {
    std::string text;
    for (const auto& entry : config.configs) {
        if (!text.empty())
            text += " | ";
        text += std::string(entry.name) + ":" + entry.type + "=" + entry.currentValue;
    }
    return text;
}

bool scriptHas(const char* key) {
    for (const Command& command : script()) {
        if (command.key == key)
            return true;
    }
    return false;
}

// Never returns when the script says "hang <operation>".
void maybeHang(const char* operation) {
    for (const Command& command : script()) {
        if (command.key == "hang" && command.argument == operation) {
            for (;;)
                std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
}

// Whether configVal was last given the kept record.
bool gKeptConfirmed = false;

// What the kept record holds; read only when it is the one the host passes
// now, since another address means the kept one may be gone.
void recordKept(const Module::moduleConfig* given) {
    if (gKept == nullptr)
        return;
    gKeptConfirmed = gKept == given;
    record("kept", gKeptConfirmed ? "same " + describe(*gKept) : "moved");
}

class FixtureModule : public Module {
  public:
    int shouldLoad() override {
        record("shouldLoad");
        maybeHang("shouldLoad");
        return number(scripted("shouldLoad", std::to_string(FIXTURE_SHOULD_LOAD)));
    }

    int init(moduleConfig& config) override {
        record("init", describe(config));
        maybeHang("init");
        if (scriptHas("keep"))
            gKept = &config;
        for (const Command& command : script()) {
            std::string name, value;
            splitPair(command.argument, name, value);
            if (command.key == "clear") {
                config.configs.clear();
            } else if (command.key == "int") {
                addConfigInt(config, keepText(name), value.c_str());
            } else if (command.key == "string") {
                addConfigString(config, keepText(name), value.c_str());
            } else if (command.key == "boolean") {
                addConfigBoolean(config, keepText(name), value.c_str());
            } else if (command.key == "list") {
                std::vector<const char*> choices;
                size_t begin = 0;
                while (begin <= value.size()) {
                    size_t comma = value.find(',', begin);
                    if (comma == std::string::npos)
                        comma = value.size();
                    choices.push_back(keepText(value.substr(begin, comma - begin)));
                    begin = comma + 1;
                }
                addConfigList(config, keepText(name), choices);
            }
        }
        return 0;
    }

    int start(moduleConfig config) override {
        record("start", describe(config));
        maybeHang("start");
        // start gets a copy: the kept record is read once configVal has
        // shown that it is still the module's.
        if (gKept != nullptr)
            record("kept", gKeptConfirmed ? "same " + describe(*gKept) : "unknown");
        return 0;
    }
    int systemTimeChange() override {
        record("systemTimeChange");
        maybeHang("systemTimeChange");
        return 0;
    }
    int prestop() override {
        record("prestop");
        maybeHang("prestop");
        return 0;
    }
    int stop() override {
        record("stop");
        maybeHang("stop");
        return 0;
    }
    const char* getName() override {
        record("getName");
        maybeHang("getName");
        return moduleName().c_str();
    }
    const char* getVersion() override {
        record("getVersion");
        maybeHang("getVersion");
        static const std::string version = scripted("version", FIXTURE_VERSION);
        return version.c_str();
    }

    int configVal(moduleConfig& config, std::vector<std::string>& problems) override {
        record("configVal", describe(config));
        maybeHang("configVal");
        recordKept(&config);
        for (const Command& command : script()) {
            std::string name, value;
            splitPair(command.argument, name, value);
            if (command.key == "problem") {
                problems.push_back(name);
                problems.push_back(value);
            } else if (command.key == "unpaired") {
                problems.push_back(command.argument);
            } else if (command.key == "add") {
                char* current = nullptr;
                if (getConfigString(config, name.c_str(), current) != 0)
                    addConfigString(config, keepText(name), value.c_str());
            } else if (command.key == "correct") {
                for (auto& entry : config.configs) {
                    if (name == entry.name) {
                        snprintf(entry.currentValue, sizeof(entry.currentValue), "%s",
                                 value.c_str());
                        break;
                    }
                }
            }
        }
        return 0;
    }

    int logcatEOFStatus() override {
        record("logcatEOFStatus");
        maybeHang("logcatEOFStatus");
        return number(scripted("logcatEOFStatus", "0"));
    }
};

}  // namespace

#ifndef FIXTURE_NO_GET_MODULE
extern "C" __attribute__((visibility("default"))) Module* getModule() {
    record("getModule");
    maybeHang("getModule");
#ifdef FIXTURE_NULL_MODULE
    return nullptr;
#else
    return new FixtureModule();
#endif
}
#else
// Something else is exported, so the library is otherwise a valid plug-in.
extern "C" __attribute__((visibility("default"))) int notGetModule() {
    return 0;
}
#endif
