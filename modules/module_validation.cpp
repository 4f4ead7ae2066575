/*
 * Asks the modules one after another to check a copy of their settings, merges what they corrected
 * into the shared table and gathers their complaints in a JSON report. For each module the old
 * texts are saved first, configVal then edits the copy, and the differences are written back under
 * configMutex. moduleValConfig runs this whole pass and sends the report only if the caller wants
 * it and something was found.
 */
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

// What a setting held before configVal: only the texts, as the entries
// themselves carry two fixed 4 KiB buffers each.
struct EntryBefore {
    // Borrowed from the configuration passed to valuesOf, while the two values are copies, so a
    // module's edits don't reach them.
    const char* name;
    std::string currentValue;
    std::string defaultValue;
};

std::vector<EntryBefore> valuesOf(const Module::moduleConfig& config) {
    std::vector<EntryBefore> values;
    values.reserve(config.configs.size());
    for (const Module::config& entry : config.configs)
        values.push_back(EntryBefore{entry.name, entry.currentValue, entry.defaultValue});
    return values;
}

// Copies into `record` the values a module changed in `checked`, which held
// `before`. Entries are matched by position and name; values the module left
// alone keep whatever the table holds now.
void takeCorrections(Module::moduleConfig& record, const std::vector<EntryBefore>& before,
                     const Module::moduleConfig& checked) {
    // A module may have added or removed entries in its copy, so only positions present in all
    // three lists are visited.
    size_t count = std::min({record.configs.size(), before.size(), checked.configs.size()});
    for (size_t i = 0; i < count; ++i) {
        Module::config& entry = record.configs[i];
        const EntryBefore& was = before[i];
        const Module::config& now = checked.configs[i];
        if (entry.name != was.name || now.name != was.name)
            continue;
        // Compares the module's copy with the old text, not with the table. If "Level" went from
        // "99" to "10" in the copy, "10" is stored; if "Label" is still "first" there, the table's
        // "Label" is left alone even when it has changed since.
        if (was.currentValue != now.currentValue)
            vd::storeValue(entry.currentValue, now.currentValue);
        if (was.defaultValue != now.defaultValue)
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
        const char* moduleName = call.config.name;
        // Must come before configVal, which edits call.config in place.
        std::vector<EntryBefore> before = valuesOf(call.config);
        problems.clear();
        {
            vd::LockGuard<vd::Mutex> lifecycle(moduleLifecycleMutex);
            call.module.configVal(call.config, problems);
        }
        {
            vd::LockGuard<vd::Mutex> lock(configMutex);
            // Done before the check for an empty problem list, because a module can correct a
            // value without reporting anything.
            takeCorrections(moduleTable[i].config, before, call.config);
        }
        if (problems.empty())
            continue;
        // Even a lone unpaired string counts as a finding; the module then gets an empty object in
        // the report.
        found = true;
        json_t* moduleReport = json_object();
        // Pairs only: an unpaired last string is ignored.
        for (size_t j = 0; j + 1 < problems.size(); j += 2) {
            json_object_set_new(moduleReport, problems[j].c_str(),
                                json_string(problems[j + 1].c_str()));
        }
        // The set_new calls take over the reference they are given, so releasing the report
        // releases the module objects and strings too.
        json_object_set_new(report, moduleName, moduleReport);
    }
    return report;
}

int moduleValConfig(int notify) {
    VLOGD("moduleValConfig :BEGIN");
    bool found = false;
    json_t* report = collectConfigProblems(found);
    // The checks and corrections have already happened here; notify decides only about sending.
    // Without a service the text is dropped and the result is still 0.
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
