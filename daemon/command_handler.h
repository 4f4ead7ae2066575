// The command thread.
#pragma once

#include <string>

void messageHandler();
void vd_service_handler();
void sendInfo();
void copyRecoveryLogs();

// Text of the most recent poll reply.
extern std::string lastCommand;
