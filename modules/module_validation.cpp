#include "modules/module_validation.h"

#include <stdlib.h>

#include <string>
#include <vector>

#include "daemon/vlog.h"
#include "modules/module_restart.h"
#include "modules/module_table.h"
#include "service/Ivd_service.h"

json_t* collectConfigProblems(bool& found) {
    found = false;
    json_t* report = json_object();
    std::vector<std::string> problems;
    // configVal may correct values in place, so the lock is held around it.
    vd::LockGuard<vd::RecursiveMutex> lock(configMutex);
    for (auto& record : moduleTable) {
        problems.clear();
        record.module->configVal(record.config, problems);
        if (problems.empty())
            continue;
        found = true;
        json_t* moduleReport = json_object();
        // Pairs only: an unpaired last string is ignored.
        for (size_t i = 0; i + 1 < problems.size(); i += 2) {
            json_object_set_new(moduleReport, problems[i].c_str(),
                                json_string(problems[i + 1].c_str()));
        }
        json_object_set_new(report, record.config.name, moduleReport);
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
            android::sp<Ivd_service> service = Ivd_service::getInterface();
            if (!service)
                VLOGE("Failed to obtain a handle on vd_service");
            else
                service->sendConfigErrorMessage(text);
            free(text);
        }
    }
    json_decref(report);
    VLOGD("moduleValConfig :END");
    return 0;
}
