// Corrections after every change, and the reset to defaults.
#pragma once

void updateConfigDefault(bool changed);
void resetToDefault();
