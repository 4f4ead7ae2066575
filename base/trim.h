// Trimming texts that come from files, tools and the service.
#pragma once

#include <string>

// Strips spaces, tabs and line feeds at both ends.
std::string trim(const std::string& text);
