/*
 * Keeps the span between the first and last non-blank characters; all-blank text returns early.
 */
#include "base/trim.h"

std::string trim(const std::string& text) {
    const char* kBlanks = " \t\n";
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return "";
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}
