#include "modules/module_table.h"

#include <string.h>

vd::Mutex configMutex;
vd::Mutex configFileMutex;
std::vector<modulePair> moduleTable;

bool appendModuleRecord(HostedModule module) {
    const char* name = module.getName();
    if (name == nullptr)
        return false;
    Module::moduleConfig& own = module.configuration();
    own.name = name;
    module.declareEnableEntry();
    modulePair record;
    record.module = module;
    record.config = own;
    record.restartNeeded = 0;
    vd::LockGuard<vd::Mutex> lock(configMutex);
    moduleTable.push_back(std::move(record));
    return true;
}

void initModuleRecord(size_t index) {
    HostedModule module = moduleAt(index);
    module.init();
    if (module.failed())
        return;  // its thread may still change its record
    vd::LockGuard<vd::Mutex> lock(configMutex);
    moduleTable[index].config = module.configuration();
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

size_t moduleCount() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return moduleTable.size();
}

HostedModule moduleAt(size_t index) {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return moduleTable[index].module;
}

ModuleCall moduleCallAt(size_t index) {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return ModuleCall{moduleTable[index].module, moduleTable[index].config};
}

std::vector<HostedModule> enabledModules() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    std::vector<HostedModule> modules;
    for (auto& record : moduleTable) {
        if (isModuleEnabled(record.config))
            modules.push_back(record.module);
    }
    return modules;
}

std::vector<ModuleCall> enabledModuleCalls() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    std::vector<ModuleCall> calls;
    for (auto& record : moduleTable) {
        if (isModuleEnabled(record.config))
            calls.push_back(ModuleCall{record.module, record.config});
    }
    return calls;
}
