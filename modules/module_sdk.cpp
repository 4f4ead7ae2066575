// The non-virtual operations of Module. They use only their arguments.
#include <string.h>

#include "modules/Module"
#include "modules/config_value.h"

namespace {

// Compares the name only, whatever the type. The result points into config.configs, so adding or
// removing entries can invalidate it.
Module::config* findByName(Module::moduleConfig& config, const char* name) {
    for (auto& entry : config.configs) {
        if (entry.name != nullptr && strcmp(entry.name, name) == 0)
            return &entry;
    }
    return nullptr;
}

void declare(Module::moduleConfig& config, const char* name, const char* type, const char* value) {
    if (name == nullptr)
        return;
    // An existing entry keeps its type: declaring int "7" over a boolean leaves a boolean that
    // holds "7".
    Module::config* existing = findByName(config, name);
    if (existing != nullptr) {
        vd::storeValue(existing->defaultValue, value);
        vd::storeValue(existing->currentValue, value);
        return;
    }
    config.configs.emplace_back();
    Module::config& entry = config.configs.back();
    // Only the pointers are kept, so the name must outlive the entry, while the values are copied
    // into its buffers.
    entry.name = name;
    entry.type = type;
    vd::storeValue(entry.defaultValue, value);
    vd::storeValue(entry.currentValue, value);
}

// The type is part of the match, so an entry with the right name but another type is passed over
// and the search continues.
Module::config* findTyped(Module::moduleConfig& config, const char* name, const char* type) {
    if (name == nullptr)
        return nullptr;
    for (auto& entry : config.configs) {
        if (entry.name != nullptr && entry.type != nullptr && strcmp(entry.name, name) == 0 &&
            strcmp(entry.type, type) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

Module::~Module() {}

void Module::addConfigInt(moduleConfig& config, const char* name, const char* value) {
    declare(config, name, "int", value);
}

void Module::addConfigString(moduleConfig& config, const char* name, const char* value) {
    declare(config, name, "string", value);
}

void Module::addConfigBoolean(moduleConfig& config, const char* name, const char* value) {
    declare(config, name, "boolean", value);
}

void Module::addConfigList(moduleConfig& config, const char* name, std::vector<const char*> list) {
    // Unlike declare, a name already present is left wholly untouched, value and choices included.
    if (name == nullptr || findByName(config, name) != nullptr)
        return;
    config.configs.emplace_back();
    Module::config& entry = config.configs.back();
    entry.name = name;
    entry.type = "list";
    // A list's value is the position of the choice as text, so "0" selects the first.
    vd::storeValue(entry.defaultValue, "0");
    vd::storeValue(entry.currentValue, "0");
    entry.list = std::move(list);
}

int Module::getConfigString(moduleConfig& config, const char* name, char*& value) {
    Module::config* entry = findTyped(config, name, "string");
    if (entry == nullptr)
        return -1;
    // Hands out the entry's own buffer, not a copy; it stays valid only while the entry stays in
    // place.
    value = entry->currentValue;
    return 0;
}

int Module::getConfigBoolean(moduleConfig& config, const char* name, int& value) {
    Module::config* entry = findTyped(config, name, "boolean");
    if (entry == nullptr)
        return -1;
    // Any text but "true" gives 0 with a successful return; -1 is kept for a missing entry and
    // leaves value alone.
    value = strcmp(entry->currentValue, "true") == 0 ? 1 : 0;
    return 0;
}
