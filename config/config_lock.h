// Locking of the configuration.
//
// configMutex (modules/module_table.h) guards the module table's values, the
// restart flags, the configuration flags below and every build of the
// document. It is recursive because the configuration operations call one
// another; the order is always configMutex before the send lock of
// sendConfig, and configMutex is never taken while the send lock is held.
//
// May be called with configMutex held (they take it again themselves):
//   getConfig, decrefJson, sendConfig, validateConfig, updateConfig,
//   isBTSnooplogConfigChanged, makeUpdateConfig, updateConfigDefault,
//   checkAndCreateConfigFile, getDefaultConfigFilePath, saveFile,
//   updateConfigFile, resetAndUpdateConfig, resetToDefault.
//
// Must be called without it: loadConfigFile and setConfig. They restart modules (restartModules
// calls start/prestop/stop) after their guarded part has ended, so no module runs under the lock.
#pragma once

#include "host/thread_annotations.h"
#include "modules/module_table.h"

namespace vd {
using ConfigLock = LockGuard<RecursiveMutex>;
}  // namespace vd
