// Writing the configuration document to its files.
//
// A writer resolves what it needs from other processes first (the storage
// context, the card, the secure copy), then takes the store's file lock,
// builds the document under configMutex, and writes with only the file lock
// held.
#pragma once

#include <string>

#include "base/thread_annotations.h"
#include "config/config_store.h"

// Creates a missing file from the module table; always 1.
int checkAndCreateConfigFile(ConfigStore& store, const char* path)
        EXCLUDES(store.fileMutex, store.modules.configMutex);
// The storage root's "Tarvik/config.json" (the resolution's clean-up runs
// too).
std::string getDefaultConfigFilePath(vd::ServiceAccess& access);
// Writes `text` to `path` and, in secure mode with the deployment permission,
// copies the file into the secure folder.
void saveFile(ConfigStore& store, const char* path, char* text)
        EXCLUDES(store.fileMutex, store.modules.configMutex);
// Writes the document to `path` and mirrors it between internal storage and
// the card; false when a folder could not be created.
bool updateConfigFile(ConfigStore& store, const char* path)
        EXCLUDES(store.fileMutex, store.modules.configMutex);
// Every current value back to its default, then the file at the storage root
// rewritten.
void resetAndUpdateConfig(ConfigStore& store) EXCLUDES(store.fileMutex, store.modules.configMutex);

// The two halves of resetAndUpdateConfig, for a caller that resets inside a
// section under configMutex and writes once it has left it.
void resetCurrentValuesLocked(ModuleTable& modules) REQUIRES(modules.configMutex);
void writeResetConfig(ConfigStore& store) EXCLUDES(store.fileMutex, store.modules.configMutex);
