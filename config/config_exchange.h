// The configuration document and its exchange with the controlling service.
// Which of these may run with configMutex held: config/config_lock.h.
#pragma once

#include "host/thread_annotations.h"
#include "modules/module_table.h"

// The document of the current module table, one line; free() it. Null when
// serialisation fails.
char* getConfig();
void decrefJson();
void sendConfig();
// Applies a document from the service; the caller keeps ownership of `text`.
void setConfig(char* text) EXCLUDES(configMutex);
int validateConfig(char* text);
void updateConfig(char* text);
void isBTSnooplogConfigChanged();

// Set by updateConfig when "Enable internal sdcard only" changed; read and
// cleared by setConfig.
extern int internalSdChanged GUARDED_BY(configMutex);
