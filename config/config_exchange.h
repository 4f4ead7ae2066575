// The configuration document and its exchange with the controlling service.
#pragma once

// The document of the current module table, one line; free() it. Null when
// serialisation fails.
char* getConfig();
void decrefJson();
void sendConfig();
void setConfig(char* text);
int validateConfig(char* text);
void updateConfig(char* text);
void isBTSnooplogConfigChanged();
