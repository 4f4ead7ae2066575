// Letting every module check its settings.
#pragma once

#include <jansson.h>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Lets every module check (and correct) its settings; with notify 1 the
// findings go to the controlling service. Always 0.
int moduleValConfig(ModuleTable& modules, int notify)
        EXCLUDES(modules.lifecycle, modules.configMutex);

// Runs every module's configVal in table order and returns the report: one
// member per module that found problems, named after the module, holding one
// string member per problem (setting name: message). `found` tells whether
// any module reported. Each module checks its own configuration (see
// HostedModule::configuration), brought up to date with the table, with only
// the lifecycle lock held; the table then takes every change the module made.
// The caller releases the report (json_decref).
// Exposed for moduleValConfig and its tests.
json_t* collectConfigProblems(ModuleTable& modules, bool& found)
        EXCLUDES(modules.lifecycle, modules.configMutex);
