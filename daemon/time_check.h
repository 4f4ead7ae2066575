// Telling the modules that the wall clock was set back.
#pragma once

#include "base/thread_annotations.h"
#include "modules/module_table.h"

void systemTimeCheker() EXCLUDES(moduleLifecycleMutex, configMutex);
