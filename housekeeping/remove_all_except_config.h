// Emptying a folder but for its configuration.
#pragma once

#include <string>

// Removes everything below `folder` except files named "config.json"; the
// number of failures, -1 when the folder cannot be opened.
int remove_all_except_config(const std::string& folder);
