/*
 * Matches names by comparing both ends and scanning between them, in loops whose stack use does
 * not grow with the text.
 */
#include "storage/name_patterns.h"

namespace vd {

namespace {
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
}  // namespace

bool matchesPrefixAnySuffix(const std::string& text, const std::string& prefix,
                            const std::string& suffix) {
    // Rules out an overlap ("abc" is shorter than "ab" plus "bc") and keeps the subtractions below
    // from wrapping.
    if (text.size() < prefix.size() + suffix.size())
        return false;
    if (text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    size_t lineBreak = text.find_first_of("\n\r", prefix.size());
    // A line break inside the suffix itself is allowed.
    return lineBreak == std::string::npos || lineBreak >= text.size() - suffix.size();
}

bool isVolumeName(const std::string& name) {
    // The length test comes first, so index 4 exists.
    if (name.size() != 9 || name[4] != '-')
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (i != 4 && !isHexDigit(name[i]))
            return false;
    }
    return true;
}

}  // namespace vd
