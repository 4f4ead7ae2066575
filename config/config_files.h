// Writing the configuration document to its files.
//
// A writer resolves what it needs from other processes first (the storage
// context, the card, the secure copy), then takes configFileMutex, builds the
// document under configMutex, and writes with only configFileMutex held.
#pragma once

#include <string>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

// Creates a missing file from the module table; always 1.
int checkAndCreateConfigFile(const char* path) EXCLUDES(configFileMutex, configMutex);
// The storage root's "Tarvik/config.json".
std::string getDefaultConfigFilePath();
// Writes `text` to `path` and, in secure mode with the deployment permission,
// copies the file into the secure folder.
void saveFile(const char* path, char* text) EXCLUDES(configFileMutex, configMutex);
// Writes the document to `path` and mirrors it between internal storage and
// the card; false when a folder could not be created.
bool updateConfigFile(const char* path) EXCLUDES(configFileMutex, configMutex);
// Every current value back to its default, then the file at the storage root
// rewritten.
void resetAndUpdateConfig() EXCLUDES(configFileMutex, configMutex);

// The two halves of resetAndUpdateConfig, for a caller that resets inside a
// section under configMutex and writes once it has left it.
void resetCurrentValuesLocked() REQUIRES(configMutex);
void writeResetConfig() EXCLUDES(configFileMutex, configMutex);
