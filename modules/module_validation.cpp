#include "modules/module_validation.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/vlog.h"
#include "modules/config_value.h"
#include "service/Ivd_service.h"

namespace {

// What a setting held before configVal: only the texts, as the entries
// themselves carry two fixed 4 KiB buffers each.
struct EntryBefore {
    std::string name;
    std::string currentValue;
    std::string defaultValue;
};

std::vector<EntryBefore> valuesOf(const Module::moduleConfig& config) {
    std::vector<EntryBefore> values;
    values.reserve(config.configs.size());
    for (const Module::config& entry : config.configs) {
        values.push_back(EntryBefore{entry.name != nullptr ? entry.name : "", entry.currentValue,
                                     entry.defaultValue});
    }
    return values;
}

bool sameName(const char* name, const std::string& other) {
    return name != nullptr && other == name;
}

// The entry of `before` that `entry` (at `position` of the checked
// configuration) was, matched by name: at the same position when the module
// kept the order, else the first of that name. Null for an entry it added.
const EntryBefore* previousOf(const Module::config& entry, size_t position,
                              const std::vector<EntryBefore>& before, size_t& index) {
    if (position < before.size() && sameName(entry.name, before[position].name)) {
        index = position;
        return &before[position];
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (sameName(entry.name, before[i].name)) {
            index = i;
            return &before[i];
        }
    }
    return nullptr;
}

// The table takes the configuration the module checked, held `before`
// the call: every change the module made, entries it added or removed
// included. A value the module left alone keeps what the table holds now,
// which another thread may have changed meanwhile.
void takeChecked(Module::moduleConfig& record, const std::vector<EntryBefore>& before,
                 const Module::moduleConfig& checked) {
    std::vector<Module::config> entries = checked.configs;
    for (size_t position = 0; position < entries.size(); ++position) {
        Module::config& entry = entries[position];
        size_t index = 0;
        const EntryBefore* was = previousOf(entry, position, before, index);
        if (was == nullptr || index >= record.configs.size() ||
            !sameName(record.configs[index].name, was->name))
            continue;
        const Module::config& now = record.configs[index];
        if (was->currentValue == entry.currentValue)
            vd::storeValue(entry.currentValue, now.currentValue);
        if (was->defaultValue == entry.defaultValue)
            vd::storeValue(entry.defaultValue, now.defaultValue);
    }
    record.configs = std::move(entries);
}

}  // namespace

json_t* collectConfigProblems(ModuleTable& modules, bool& found) {
    found = false;
    json_t* report = json_object();
    size_t count = modules.count();
    std::vector<std::string> problems;
    for (size_t i = 0; i < count; ++i) {
        std::string moduleName;
        problems.clear();
        HostedModule module = modules.moduleAt(i);
        {
            LifecycleHold held(modules.lifecycle);
            if (module.failed(held))
                continue;  // left out, and its record may still be in use
        }
        HostedModule::ConfigValAnswers answers;
        if (module.asksBeforeConfigVal()) {
            Module::moduleConfig values;
            {
                vd::LockGuard<vd::Mutex> lock(modules.configMutex);
                values = modules.records[i].config;
            }
            answers = module.askBeforeConfigVal(std::move(values));
        }
        {
            // The module checks its own configuration, brought up to date
            // with the table first; the lifecycle lock keeps every other
            // caller off it until the table has what the module changed.
            LifecycleHold held(modules.lifecycle);
            Module::moduleConfig& own = module.configuration(held);
            {
                vd::LockGuard<vd::Mutex> lock(modules.configMutex);
                own = modules.records[i].config;  // assigned: the record stays where it is
            }
            moduleName = own.name;
            std::vector<EntryBefore> before = valuesOf(own);
            module.configVal(held, problems, answers);
            if (module.failed(held))
                continue;  // it overran: what it changed stays with it
            vd::LockGuard<vd::Mutex> lock(modules.configMutex);
            takeChecked(modules.records[i].config, before, own);
        }
        if (problems.empty())
            continue;
        found = true;
        json_t* moduleReport = json_object();
        // Pairs only: an unpaired last string is ignored.
        for (size_t j = 0; j + 1 < problems.size(); j += 2) {
            json_object_set_new(moduleReport, problems[j].c_str(),
                                json_string(problems[j + 1].c_str()));
        }
        json_object_set_new(report, moduleName.c_str(), moduleReport);
    }
    return report;
}

int moduleValConfig(ModuleTable& modules, int notify) {
    VLOGD("moduleValConfig :BEGIN");
    bool found = false;
    json_t* report = collectConfigProblems(modules, found);
    if (notify == 1 && found) {
        char* text = json_dumps(report, 0);
        if (text == nullptr) {
            VLOGE("Error building string for user feedback");
        } else {
            android::sp<Ivd_service> service = modules.service.serviceOrLog();
            if (service != nullptr)
                service->sendConfigErrorMessage(text);
            free(text);
        }
    }
    json_decref(report);
    VLOGD("moduleValConfig :END");
    return 0;
}
