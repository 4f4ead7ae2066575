// Merging a configuration file into the module table, by name.
#pragma once

#include "base/thread_annotations.h"
#include "config/config_store.h"

// -1 (the file cannot be used), 0 (nothing changed) or 1 (the file must be
// rewritten). A value that is no number where one is needed ends the merge
// with an exception.
// With `oneTouchPrecedence` the OneTouch profile's choices
// ("persist.sys.vd.one_touch_module_time") win over the file's.
int makeUpdateConfig(ConfigStore& store, char* text, bool oneTouchPrecedence)
        EXCLUDES(store.modules.lifecycle, store.fileMutex, store.modules.configMutex);
