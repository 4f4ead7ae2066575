// Starting and stopping logging as a whole.
#pragma once

void start();
void stop();
void syncServiceState();
void systemTimeCheker();
int readWriteZqState(bool write, bool running);
void monitorEOF();
