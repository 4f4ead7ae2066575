// The normal-mode logs that a switch to secure mode removes.
#pragma once

// Removes everything below `folder` but the configuration, "ZqInfo.txt" and
// secure archives; 0, or -1 at the first failure.
int deleteUnsecureLogData(const char* folder);
