#include "modules/module_validation.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/vlog.h"
#include "modules/config_value.h"
#include "service/Ivd_service.h"
#include "service/service_access.h"

namespace {

// Copies into `record` the values a module changed in `checked`, a copy of
// `before`. Entries are matched by position and name; values the module left
// alone keep whatever the table holds now.
void takeCorrections(Module::moduleConfig& record, const Module::moduleConfig& before,
                     const Module::moduleConfig& checked) {
    size_t count = std::min({record.configs.size(), before.configs.size(), checked.configs.size()});
    for (size_t i = 0; i < count; ++i) {
        Module::config& entry = record.configs[i];
        const Module::config& was = before.configs[i];
        const Module::config& now = checked.configs[i];
        if (entry.name != was.name || now.name != was.name)
            continue;
        if (strcmp(now.currentValue, was.currentValue) != 0)
            vd::storeValue(entry.currentValue, now.currentValue);
        if (strcmp(now.defaultValue, was.defaultValue) != 0)
            vd::storeValue(entry.defaultValue, now.defaultValue);
    }
}

}  // namespace

json_t* collectConfigProblems(bool& found) {
    found = false;
    json_t* report = json_object();
    size_t count = moduleCount();
    std::vector<std::string> problems;
    for (size_t i = 0; i < count; ++i) {
        ModuleCall call = moduleCallAt(i);
        const Module::moduleConfig& before = call.config;
        Module::moduleConfig checked = before;
        problems.clear();
        {
            vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
            call.module.configVal(checked, problems);
        }
        {
            vd::LockGuard<vd::Mutex> lock(configMutex);
            takeCorrections(moduleTable[i].config, before, checked);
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
        json_object_set_new(report, before.name, moduleReport);
    }
    return report;
}

int moduleValConfig(int notify) {
    VLOGD("moduleValConfig :BEGIN");
    bool found = false;
    json_t* report = collectConfigProblems(found);
    if (notify == 1 && found) {
        char* text = json_dumps(report, 0);
        if (text == nullptr) {
            VLOGE("Error building string for user feedback");
        } else {
            android::sp<Ivd_service> service = vd::serviceOrLog();
            if (service != nullptr)
                service->sendConfigErrorMessage(text);
            free(text);
        }
    }
    json_decref(report);
    VLOGD("moduleValConfig :END");
    return 0;
}
