// The command thread.
#pragma once

#include <string>

#include "base/thread_annotations.h"
#include "modules/module_table.h"

void messageHandler();
void vd_service_handler();
void sendInfo() EXCLUDES(moduleLifecycleMutex, configMutex);
void copyRecoveryLogs() EXCLUDES(moduleLifecycleMutex, configMutex);

// Text of the most recent poll reply.
extern std::string lastCommand;
