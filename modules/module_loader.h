// Building the module table at start-up.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Fills `modules`: VestradModule, the accepted plug-ins of `folder`
// sorted by name, OneTouchModule; initialises every module and sets the LTS
// link. Returns -1 (after "Error trying to open %s") when the folder cannot
// be opened, 0 otherwise.
int buildModuleTable(ModuleTable& modules, const char* folder)
        EXCLUDES(modules.lifecycle, modules.configMutex);
