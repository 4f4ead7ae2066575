#include "modules/module_table.h"

#include <string.h>

vd::RecursiveMutex configMutex;
std::vector<modulePair> moduleTable;

void appendModuleRecord(Module* module) {
    moduleTable.emplace_back();
    modulePair& record = moduleTable.back();
    record.module = module;
    record.config.name = module->getName();
    module->addConfigBoolean(record.config, "Enable Module", "true");
    record.restartNeeded = 0;
}

Module::config* findEnableEntry(Module::moduleConfig& config) {
    for (auto& entry : config.configs) {
        if (entry.name != nullptr && entry.type != nullptr &&
            strcmp(entry.name, "Enable Module") == 0 && strcmp(entry.type, "boolean") == 0) {
            return &entry;
        }
    }
    return nullptr;
}

bool isModuleEnabled(Module::moduleConfig& config) {
    const Module::config* entry = findEnableEntry(config);
    return entry != nullptr && strcmp(entry->currentValue, "true") == 0;
}
