#include "modules/module_table.h"

#include <string.h>

#include "base/never_freed.h"

ModuleTable::ModuleTable(vd::ServiceAccess& access) : service(access), runState(access) {}

Module* ModuleTable::keep(Module* module) {
    if (module != nullptr)
        vd::neverFreed(module);
    return module;
}

bool ModuleTable::appendRecord(const LifecycleHold& held, HostedModule module) {
    const char* name = module.getName(held);
    if (name == nullptr)
        return false;
    Module::moduleConfig& own = module.configuration(held);
    own.name = name;
    module.declareEnableEntry(held);
    modulePair record;
    record.module = module;
    record.config = own;
    record.restartNeeded = 0;
    vd::LockGuard<vd::Mutex> lock(configMutex);
    records.push_back(std::move(record));
    return true;
}

void ModuleTable::initRecord(const LifecycleHold& held, size_t index) {
    HostedModule module = moduleAt(index);
    module.init(held);
    if (module.failed(held))
        return;  // its thread may still change its record
    vd::LockGuard<vd::Mutex> lock(configMutex);
    records[index].config = module.configuration(held);
}

size_t ModuleTable::count() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return records.size();
}

HostedModule ModuleTable::moduleAt(size_t index) {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return records[index].module;
}

ModuleCall ModuleTable::callAt(size_t index) {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    return ModuleCall{records[index].module, records[index].config};
}

std::vector<HostedModule> ModuleTable::enabledModules() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    std::vector<HostedModule> modules;
    for (auto& record : records) {
        if (isModuleEnabled(record.config))
            modules.push_back(record.module);
    }
    return modules;
}

std::vector<ModuleCall> ModuleTable::enabledModuleCalls() {
    vd::LockGuard<vd::Mutex> lock(configMutex);
    std::vector<ModuleCall> calls;
    for (auto& record : records) {
        if (isModuleEnabled(record.config))
            calls.push_back(ModuleCall{record.module, record.config});
    }
    return calls;
}

Module::config* findEnableEntry(Module::moduleConfig& config) {
    for (auto& entry : config.configs) {
        // Either pointer may be null in an entry, and strcmp must not be given null.
        if (entry.name != nullptr && entry.type != nullptr &&
            strcmp(entry.name, "Enable Module") == 0 && strcmp(entry.type, "boolean") == 0) {
            return &entry;
        }
    }
    return nullptr;
}

bool isModuleEnabled(Module::moduleConfig& config) {
    const Module::config* entry = findEnableEntry(config);
    // A module without the entry counts as disabled.
    return entry != nullptr && strcmp(entry->currentValue, "true") == 0;
}
