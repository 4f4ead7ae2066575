// Keeping the modules in step with configuration changes.
#pragma once

#include <string>

// Restarts the modules whose restart flag is set (while running).
void restartModules();
// Lets every module check its settings; with notify 1 the findings go to
// the controlling service. Always 0.
int moduleValConfig(int notify);
// Marks every enabled module for restart when `path` cannot be opened.
void moduleRestartNeeded(std::string path);
