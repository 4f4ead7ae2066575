// The running-state file on the enterprise partition.
#pragma once

// Writes "isTarvikRunning:true|false", or reads whether the file records
// running logging; 0 on success (a read that records running), -1 otherwise.
int readWriteZqState(bool write, bool running);

// The folder of the running-state file, ending in "/".
const char* runningStateFolder();
